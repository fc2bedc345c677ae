# Hostile files through the built tool: a table of bad inputs and names, the pixel limit's
# boundary, and large declared sizes under an address-space limit.
if(EFFECTS_BUILD_TOOLS AND EXISTS /usr/bin/python3)
  foreach(suite files limits outputs streams)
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

# Without EFFECTS_FUZZ the fuzz targets are built with a plain driver that replays their
# corpora once, so that builds by other compilers (and `make sanitize`) run the inputs that
# once found faults too. The targets need LLVM's FuzzedDataProvider.h, a header only.
if(NOT EFFECTS_FUZZ)
  file(GLOB EFFECTS_FDP_HEADERS /usr/lib/llvm-*/lib/clang/*/include/fuzzer/FuzzedDataProvider.h)
  if(EFFECTS_FDP_HEADERS)
    # Copied alone: clang's include directory holds its own stddef.h and friends.
    list(GET EFFECTS_FDP_HEADERS 0 EFFECTS_FDP_HEADER)
    set(EFFECTS_FDP_DIR ${CMAKE_CURRENT_BINARY_DIR}/fuzzed-data-provider)
    configure_file(${EFFECTS_FDP_HEADER} ${EFFECTS_FDP_DIR}/fuzzer/FuzzedDataProvider.h COPYONLY)
    set(EFFECTS_REPLAYS bmp_roundtrip:BmpRoundTripFuzzer operations:OperationsFuzzer
        stream:StreamFuzzer)
    if(TARGET effects-io)
      list(APPEND EFFECTS_REPLAYS image_load:ImageLoadFuzzer)
    endif()
    foreach(entry ${EFFECTS_REPLAYS})
      string(REPLACE ":" ";" parts ${entry})
      list(GET parts 0 name)
      list(GET parts 1 source)
      add_executable(replay_${name} ${PROJECT_SOURCE_DIR}/fuzz/${source}.cpp
                     ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
      target_link_libraries(replay_${name} PRIVATE effects)
      if(name STREQUAL "image_load")
        target_link_libraries(replay_${name} PRIVATE effects-io)
      endif()
      target_include_directories(replay_${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
      target_include_directories(replay_${name} SYSTEM PRIVATE ${EFFECTS_FDP_DIR})
      target_compile_options(replay_${name} PRIVATE ${EFFECTS_WARNINGS})
      add_test(NAME hardening_replay_${name}
        COMMAND replay_${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
      set_tests_properties(hardening_replay_${name} PROPERTIES TIMEOUT 300)
    endforeach()
  else()
    message(STATUS "No FuzzedDataProvider.h (clang): the fuzz corpora are not replayed here")
  endif()
endif()
