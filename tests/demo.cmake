# The demo: its picture layer on its own, and the window end to end in a private X server
# (skipped when Xvfb is missing).
if(EFFECTS_BUILD_DEMO AND EXISTS ${PROJECT_SOURCE_DIR}/demo/CMakeLists.txt)
  add_executable(demo_picture_test demo/picture_test.cpp)
  target_link_libraries(demo_picture_test PRIVATE effects-demo-pictures GTest::gtest
                        GTest::gtest_main)
  target_compile_options(demo_picture_test PRIVATE ${EFFECTS_WARNINGS})
  gtest_discover_tests(demo_picture_test DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)

  add_test(NAME demo_window
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/demo/test_demo_window.py
            $<TARGET_FILE:effects-demo> ${PROJECT_SOURCE_DIR}/demo/PenguinsB.jpg)
  set_tests_properties(demo_window PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

if(EFFECTS_BUILD_TOOLS AND EXISTS ${PROJECT_SOURCE_DIR}/tools/penguins/CMakeLists.txt)
  add_test(NAME demo_penguins_picture
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/demo/test_penguins.py
            $<TARGET_FILE:make-penguins>)
endif()
