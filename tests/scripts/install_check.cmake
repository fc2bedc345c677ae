# cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DWORK_DIR=... -P install_check.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(PREFIX ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
foreach(h effects.hpp effects/Effects.h image/Graphics.h)
  if(NOT EXISTS ${PREFIX}/include/effects/${h})
    message(FATAL_ERROR "public header ${h} was not installed")
  endif()
endforeach()
file(GLOB_RECURSE private_headers ${PREFIX}/include/*Kernels.h)
if(private_headers)
  message(FATAL_ERROR "private headers were installed: ${private_headers}")
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/examples
    -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/examples -j 4)
run(${WORK_DIR}/examples/sepia_mask)
run(${WORK_DIR}/examples/hide_text)
# blur_file needs a picture: make one with hide_text's sibling? Use a BMP the examples write.
run(${WORK_DIR}/examples/blur_file ${SOURCE_DIR}/tests/data/example.bmp ${WORK_DIR}/blurred.bmp 2)

# pkg-config sees the same library.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${PREFIX}/lib/pkgconfig)
  run(${PKG_CONFIG} --cflags --libs effects)
endif()
