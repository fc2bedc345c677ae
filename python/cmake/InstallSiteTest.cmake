# cmake --install of the Python component for the prefix /usr/local, staged under DESTDIR:
# the package must land in a directory python3 searches by itself, and the install must not
# tell the user to set PYTHONPATH for it. A doubled local/ (Debian's scheme already says
# local/) is what went wrong before.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${ROOT})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${ROOT}
          ${CMAKE_COMMAND} --install ${BUILD} --component python --prefix /usr/local
  RESULT_VARIABLE rc OUTPUT_VARIABLE install_out ERROR_VARIABLE install_err)
if(rc)
  message(FATAL_ERROR "cmake --install failed: ${rc}\n${install_out}${install_err}")
endif()

file(GLOB_RECURSE staged LIST_DIRECTORIES true ${ROOT}/*)
foreach(path IN LISTS staged)
  if(path MATCHES "/local/local(/|$)")
    message(FATAL_ERROR "doubled local/ in the install: ${path}")
  endif()
endforeach()

# Where the package went, found from what was staged, not from the configured setting.
list(FILTER staged INCLUDE REGEX "/effects/__init__\\.py$")
list(LENGTH staged count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one effects/__init__.py under ${ROOT}, found: ${staged}")
endif()
cmake_path(GET staged PARENT_PATH package)
cmake_path(GET package PARENT_PATH site)
string(LENGTH "${ROOT}" root_length)
string(SUBSTRING "${site}" ${root_length} -1 site)
if(NOT site STREQUAL "/usr/local/${SITE}")
  message(FATAL_ERROR "the package went to ${site}, not to /usr/local/${SITE}")
endif()
file(GLOB core ${package}/_core*)
if(NOT core)
  message(FATAL_ERROR "no compiled _core beside ${package}/__init__.py")
endif()

execute_process(COMMAND ${PYTHON} -c "import site; print('\\n'.join(site.getsitepackages()))"
                RESULT_VARIABLE rc OUTPUT_VARIABLE searched OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "\n" ";" searched "${searched}")
if(rc OR NOT site IN_LIST searched)
  message(FATAL_ERROR "${PYTHON} does not search ${site}; it searches: ${searched}")
endif()
string(FIND "${install_out}" "Python package: ${ROOT}${site}/effects\n" said)
if(said EQUAL -1)
  message(FATAL_ERROR "the install does not say where the package went:\n${install_out}")
endif()
if(install_out MATCHES "PYTHONPATH")
  message(FATAL_ERROR "the install asks for PYTHONPATH where python3 looks anyway:\n${install_out}")
endif()
