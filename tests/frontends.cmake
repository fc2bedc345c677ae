# Every operation of the registry through the tool, Python and the page's WebAssembly module
# (under node), byte for byte (tests/frontends/test_same_bytes.py). The module comes from
# `make web`, which `make test` runs first; without it the browser's part is left out.
if(EFFECTS_BUILD_TOOLS AND EFFECTS_BUILD_PYTHON AND EXISTS /usr/bin/python3)
  add_test(NAME frontends_same_bytes
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/frontends/test_same_bytes.py
            $<TARGET_FILE:effects-cli> ${PROJECT_SOURCE_DIR}/web)
  set_tests_properties(frontends_same_bytes PROPERTIES
    ENVIRONMENT "PYTHONPATH=${CMAKE_BINARY_DIR}/python/package;PYTHONDONTWRITEBYTECODE=1"
    SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
