# Unit tests of the companion library Effects::io: one program per tests/io/*_test.cpp.
if(TARGET effects-io)
  file(GLOB EFFECTS_IO_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/io/*_test.cpp)
  foreach(src ${EFFECTS_IO_TEST_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(io_${name} ${src})
    # PkgConfig::EFFECTS_IO_DEPS: tests compare with the codec libraries called directly.
    target_link_libraries(io_${name} PRIVATE effects-io PkgConfig::EFFECTS_IO_DEPS GTest::gtest
                          GTest::gtest_main)
    target_include_directories(io_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_options(io_${name} PRIVATE ${EFFECTS_WARNINGS})
    # NO_PRETTY_VALUES as for the unit tests: names without printed parameter bytes.
    gtest_discover_tests(io_${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE ${EFFECTS_DISCOVERY}
                         NO_PRETTY_VALUES)
  endforeach()
endif()
