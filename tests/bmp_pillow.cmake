# Independent decoders read the BMP file images that the surface writes, and the RLE files
# that our reader reads: Pillow and ImageMagick through scripts (skipped when they are
# missing) and SDL2, which the demo window uses (built only when SDL2 is found).
add_executable(bmp_samples ${CMAKE_CURRENT_SOURCE_DIR}/tools/bmp_samples.cpp)
target_link_libraries(bmp_samples PRIVATE effects)
target_compile_options(bmp_samples PRIVATE ${EFFECTS_WARNINGS})
add_executable(bmp_rle_samples ${CMAKE_CURRENT_SOURCE_DIR}/tools/bmp_rle_samples.cpp)
target_link_libraries(bmp_rle_samples PRIVATE effects)
target_include_directories(bmp_rle_samples PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(bmp_rle_samples PRIVATE ${EFFECTS_WARNINGS})

if(EXISTS /usr/bin/python3)
  set(EFFECTS_BMP_PILLOW_DIR ${CMAKE_CURRENT_BINARY_DIR}/bmp-pillow)
  add_test(NAME bmp_pillow
    COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && \"$2\" \"$1\" && /usr/bin/python3 \"$3\" \"$1\""
            bmp_pillow ${EFFECTS_BMP_PILLOW_DIR} $<TARGET_FILE:bmp_samples>
            ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_bmp_pillow.py)
  set_tests_properties(bmp_pillow PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
  # RLE8 and RLE4 streams with their edge cases, read by our reader and by Pillow and
  # ImageMagick; those are references only where the format fixes the picture.
  set(EFFECTS_BMP_RLE_DIR ${CMAKE_CURRENT_BINARY_DIR}/bmp-rle)
  add_test(NAME bmp_rle_readers
    COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && \"$2\" \"$1\" && /usr/bin/python3 \"$3\" \"$1\""
            bmp_rle_readers ${EFFECTS_BMP_RLE_DIR} $<TARGET_FILE:bmp_rle_samples>
            ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_bmp_rle_readers.py)
  set_tests_properties(bmp_rle_readers PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
else()
  message(STATUS "No /usr/bin/python3: the Pillow check of BMP files is not registered")
endif()

find_package(SDL2 QUIET)
if(TARGET SDL2::SDL2)
  add_executable(bmp_sdl_check ${CMAKE_CURRENT_SOURCE_DIR}/tools/bmp_sdl_check.cpp)
  target_link_libraries(bmp_sdl_check PRIVATE effects SDL2::SDL2)
  target_compile_options(bmp_sdl_check PRIVATE ${EFFECTS_WARNINGS})
  add_test(NAME bmp_sdl COMMAND bmp_sdl_check)
  set_tests_properties(bmp_sdl PROPERTIES TIMEOUT 120 ENVIRONMENT "SDL_VIDEODRIVER=dummy")
else()
  message(STATUS "SDL2 not found: the SDL check of BMP files is not registered")
endif()
