# The docs generated from the command table (docs/effects.1, the tables of docs/cli.md)
# against what effects-docs makes of the table now: a changed option, range or help text
# that was not followed by `make docs` fails generated_docs_current, which says so. The man
# page must also format without a warning, and the check must itself find a stale copy and
# the rewrite keep the text around the tables.
if(EFFECTS_BUILD_TOOLS)
  add_test(NAME generated_docs_current
    COMMAND $<TARGET_FILE:effects-docs> --check man ${PROJECT_SOURCE_DIR}/docs/effects.1
      cli-md ${PROJECT_SOURCE_DIR}/docs/cli.md)
  # With -z groff writes nothing but its warnings (-ww: all of them), so any output fails.
  add_test(NAME man_page_formats
    COMMAND /usr/bin/groff -man -Tutf8 -ww -z ${PROJECT_SOURCE_DIR}/docs/effects.1)
  set_tests_properties(man_page_formats PROPERTIES FAIL_REGULAR_EXPRESSION ".")
  add_test(NAME docs_generator_check
    COMMAND ${CMAKE_COMMAND} -DDOCS=$<TARGET_FILE:effects-docs> -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/docs-check
      -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/docs_generator_check.cmake)
endif()
