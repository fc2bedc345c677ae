# Fails naming each test of the build tree BUILD_DIR whose name holds printed bytes rather
# than words. Run by test_names.cmake: cmake -DCTEST=... -DBUILD_DIR=... -P this file.
execute_process(COMMAND ${CTEST} -N WORKING_DIRECTORY ${BUILD_DIR}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ctest -N failed (${rc}): ${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(bad "")
set(self_seen FALSE)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ *Test +#[0-9]+: (.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  if(name STREQUAL "test_names_are_stable")
    set(self_seen TRUE)
  endif()
  # gtest prints a value it has no printer for as "N-byte object <..>", a pointer as 0x..;
  # anything beyond letters, digits and _ . / - (spaces, brackets, '#') is printed too.
  if(name MATCHES "byte object")
    set(why "raw bytes of a parameter")
  elseif(name MATCHES "0x[0-9A-Fa-f]")
    set(why "a hex address or value")
  elseif(name MATCHES "#")
    set(why "a printed parameter: its gtest_discover_tests needs NO_PRETTY_VALUES")
  elseif(name MATCHES "[^A-Za-z0-9_./-]")
    set(why "characters no test name needs")
  else()
    continue()
  endif()
  string(APPEND bad "\n  ${name}\n    (${why})")
endforeach()

# The list was read at all: else a change in ctest's output would pass unnoticed.
if(NOT self_seen)
  message(FATAL_ERROR "test_names_are_stable is missing from ctest -N; output was:\n${listing}")
endif()
if(bad)
  message(FATAL_ERROR "test names that change from build to build:${bad}\n"
    "Give each INSTANTIATE_TEST_SUITE_P a name generator, e.g. one from tests/TestNames.h.")
endif()
message(STATUS "every test name is words")
