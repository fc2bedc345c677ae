# Hostile files through the built tool: a table of bad inputs and names, the pixel limit's
# boundary, and large declared sizes under an address-space limit.
if(EFFECTS_BUILD_TOOLS AND EXISTS /usr/bin/python3)
  foreach(suite files limits)
    add_test(NAME hardening_${suite}
      COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/hardening/test_${suite}.py
        --effects $<TARGET_FILE:effects-cli>)
    set_tests_properties(hardening_${suite} PROPERTIES TIMEOUT 300)
  endforeach()
  # The address sanitizer reserves far more address space than any limit worth testing,
  # so the large sizes run under prlimit in plain builds only.
  find_program(EFFECTS_PRLIMIT prlimit)
  if(EFFECTS_PRLIMIT AND NOT EFFECTS_SANITIZE AND NOT EFFECTS_FUZZ)
    add_test(NAME hardening_large
      COMMAND ${EFFECTS_PRLIMIT} --as=4294967296
        /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/hardening/test_large.py
        --effects $<TARGET_FILE:effects-cli>)
    set_tests_properties(hardening_large PROPERTIES TIMEOUT 300)
  endif()
endif()
