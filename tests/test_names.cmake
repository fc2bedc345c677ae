# Every test's name must read the same in every build: printed parameter bytes (struct
# dumps, heap addresses) change with the compiler, the platform, the byte order and the run.
add_test(NAME test_names_are_stable
  COMMAND ${CMAKE_COMMAND} -DCTEST=${CMAKE_CTEST_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_test_names.cmake)
set_tests_properties(test_names_are_stable PROPERTIES TIMEOUT 120)
