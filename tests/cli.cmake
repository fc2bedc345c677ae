# End-to-end tests of the command-line tool: every operation through the built binary,
# compared with the library's own result (cli-reference), file round trips, errors.
if(EFFECTS_BUILD_TOOLS)
  add_executable(cli-reference ${CMAKE_CURRENT_SOURCE_DIR}/cli/reference.cpp)
  target_link_libraries(cli-reference PRIVATE effects)
  target_compile_options(cli-reference PRIVATE ${EFFECTS_WARNINGS})
  foreach(suite operations files errors stream traps formats metadata batch jpeg jxl heif
          streaming)
    add_test(NAME cli_${suite}
      COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/cli/test_${suite}.py
        --effects $<TARGET_FILE:effects-cli> --reference $<TARGET_FILE:cli-reference>)
    set_tests_properties(cli_${suite} PROPERTIES TIMEOUT 300)
    # The address sanitizer reserves far more address space than a limit a test can set.
    if(EFFECTS_SANITIZE OR EFFECTS_FUZZ)
      set_tests_properties(cli_${suite} PROPERTIES ENVIRONMENT EFFECTS_SANITIZED=1)
    endif()
  endforeach()
endif()
