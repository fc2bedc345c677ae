# The playground page in Debian's chromium, compared with the tool byte for byte
# (tests/web/run.sh). The page's WebAssembly comes from `make web`, which `make test` runs
# first; without it the test is skipped.
if(EFFECTS_BUILD_TOOLS AND EXISTS ${PROJECT_SOURCE_DIR}/tools/effects/CMakeLists.txt)
  add_test(NAME web_playground
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/web/run.sh $<TARGET_FILE:effects-cli>
            ${CMAKE_CURRENT_BINARY_DIR}/web-test)
  set_tests_properties(web_playground PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# The page's module under node against the tool on pictures that reach its vector row loops
# (tests/web/module_rows.py); skipped without the module.
if(EFFECTS_BUILD_TOOLS AND EXISTS /usr/bin/python3)
  add_test(NAME web_module_rows
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/web/module_rows.py
            $<TARGET_FILE:effects-cli> ${PROJECT_SOURCE_DIR}/web)
  set_tests_properties(web_module_rows PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
