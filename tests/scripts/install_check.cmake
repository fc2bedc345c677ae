# cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DWORK_DIR=... -DCXX=... -DLIBDIR=... [-DWITH_IO=1]
#   -P install_check.cmake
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
file(GLOB_RECURSE private_headers ${PREFIX}/include/*Kernels.h ${PREFIX}/include/*/internal/*)
if(private_headers)
  message(FATAL_ERROR "private headers were installed: ${private_headers}")
endif()

# The installed headers declare only what a user can call: none includes a private header
# or names what the private headers define, the namespaces of the row loops and kernels
# and the members of the row loops' friend (whose name alone Effects.h declares). The
# helpers once declared in the class are listed too, should the parsing below miss them.
set(internal_names PrepareScan ScanRows RangePasses BlockRowsOf SelectedPixels WindowRowsOf
    Turn PreparePair IsExactly)
file(GLOB private_sources ${SOURCE_DIR}/effects/internal/*.h ${SOURCE_DIR}/image/internal/*.h
     ${SOURCE_DIR}/io/internal/*.h)
foreach(f ${private_sources})
  file(STRINGS ${f} lines REGEX "^namespace [A-Za-z]+ {")
  foreach(l ${lines})
    string(REGEX REPLACE "^namespace ([A-Za-z]+) {.*" "\\1" n "${l}")
    if(NOT n STREQUAL "effects")
      list(APPEND internal_names ${n})
    endif()
  endforeach()
endforeach()
file(STRINGS ${SOURCE_DIR}/effects/internal/RowLoops.h members REGEX "^    static ")
foreach(l ${members})
  string(REGEX MATCH "[A-Za-z]+\\(" n "${l}")
  string(REPLACE "(" "" n "${n}")
  list(APPEND internal_names ${n})
endforeach()
list(REMOVE_DUPLICATES internal_names)
list(LENGTH internal_names count)
if(count LESS 20)
  message(FATAL_ERROR "too few internal names found, the parsing is broken: ${internal_names}")
endif()
# Comments may use the words (a "turn"), but none sends the reader to a private header.
set(private_files)
foreach(f ${private_sources})
  get_filename_component(n ${f} NAME)
  list(APPEND private_files ${n})
endforeach()
file(GLOB_RECURSE installed ${PREFIX}/include/*)
foreach(h ${installed})
  file(READ ${h} text)
  set(text " ${text} ")
  if(text MATCHES "#include \"[^\"]*internal/")
    message(FATAL_ERROR "${h} includes a private header")
  endif()
  foreach(n ${private_files})
    string(REPLACE "." "\\." n_pattern ${n})
    if(text MATCHES "[^A-Za-z0-9_]${n_pattern}")
      message(FATAL_ERROR "${h} refers to ${n}, which is not installed")
    endif()
  endforeach()
  string(REGEX REPLACE "//[^\n]*" "" code "${text}")
  foreach(n ${internal_names})
    if(code MATCHES "[^A-Za-z0-9_]${n}[^A-Za-z0-9_]")
      message(FATAL_ERROR "${h} names ${n}, which only the library's private headers define")
    endif()
  endforeach()
endforeach()

# A subclass that overrides a step and calls the protected helpers compiles and links
# against the installed headers and library alone.
run(${CXX} -std=c++20 -Wall -Wextra -Werror -I${PREFIX}/include/effects
    ${SOURCE_DIR}/tests/install/subclass.cpp ${PREFIX}/${LIBDIR}/libeffects.a
    -o ${WORK_DIR}/subclass)
run(${WORK_DIR}/subclass)

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/examples
    -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/examples -j 4)
run(${WORK_DIR}/examples/sepia_mask)
run(${WORK_DIR}/examples/hide_text)
# Effects::io, when the build has it: find_package(Effects COMPONENTS io).
if(WITH_IO)
  # blur_file reads through Effects::io: a BMP and the demo's JPEG, written as PNG and WebP.
  run(${WORK_DIR}/examples/blur_file ${SOURCE_DIR}/tests/data/example.bmp ${WORK_DIR}/blurred.png 2)
  run(${WORK_DIR}/examples/blur_file ${SOURCE_DIR}/demo/PenguinsB.jpg ${WORK_DIR}/blurred.webp 2)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install -B ${WORK_DIR}/io-user
      -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_BUILD_TYPE=Release)
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/io-user)
  run(${WORK_DIR}/io-user/io_roundtrip ${SOURCE_DIR}/tests/data/example.bmp)
endif()

# The pkg-config route, from a prefix the build was not configured for, moved after
# installing: the .pc file must find everything relative to itself.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(MOVED ${WORK_DIR}/moved/elsewhere)
file(MAKE_DIRECTORY ${WORK_DIR}/moved)
file(RENAME ${PREFIX} ${MOVED})
file(GLOB_RECURSE pc_files ${MOVED}/*/effects.pc)
if(NOT pc_files)
  message(FATAL_ERROR "no effects.pc was installed")
endif()
get_filename_component(pc_dir "${pc_files}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
function(pkg_build package source program)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs ${package}
    RESULT_VARIABLE rc OUTPUT_VARIABLE flags ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config ${package} failed: ${err}")
  endif()
  string(FIND "${flags}" "-I${MOVED}/" include_at)
  string(FIND "${flags}" "-L${MOVED}/" lib_at)
  if(include_at LESS 0 OR lib_at LESS 0)
    message(FATAL_ERROR "pkg-config ${package} points elsewhere than ${MOVED}: ${flags}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${CXX} ${source} -o ${WORK_DIR}/${program} ${flags})
  run(${WORK_DIR}/${program} ${ARGN})
endfunction()
pkg_build(effects ${SOURCE_DIR}/examples/sepia_mask.cpp sepia_mask_pc)
if(WITH_IO)
  pkg_build(effects-io ${SOURCE_DIR}/tests/install/io_roundtrip.cpp io_roundtrip_pc
            ${SOURCE_DIR}/tests/data/example.bmp)
endif()
