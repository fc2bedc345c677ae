# A program that puts OpenCV's names in scope (using namespace cv) beside the library's:
# one small compile. Skipped, saying why, where OpenCV's development files are missing.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(OpenCV QUIET COMPONENTS core)
endif()
if(OpenCV_FOUND)
  add_executable(beside_opencv ${CMAKE_CURRENT_SOURCE_DIR}/opencv/beside_opencv.cpp)
  target_link_libraries(beside_opencv PRIVATE effects opencv_core)
  target_compile_options(beside_opencv PRIVATE ${EFFECTS_WARNINGS})
  add_test(NAME beside_opencv COMMAND beside_opencv)
else()
  add_test(NAME beside_opencv COMMAND ${CMAKE_COMMAND} -E echo
    "skipped: OpenCV's development files (libopencv-dev) were not found")
  set_tests_properties(beside_opencv PROPERTIES SKIP_REGULAR_EXPRESSION "skipped")
endif()
