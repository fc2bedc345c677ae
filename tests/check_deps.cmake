# The dependency audit (scripts/check-deps.py, make check-deps) on small traces of its own.
if(EXISTS /usr/bin/python3)
  add_test(NAME check_deps_audit
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/scripts/test_check_deps.py)
  set_tests_properties(check_deps_audit PROPERTIES TIMEOUT 120)
endif()
