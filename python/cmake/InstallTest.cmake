# cmake --install of the Python component into a prefix python3 does not search, then the
# package imported the way README tells a user to: PYTHONPATH set to the directory the install
# prints, nothing else. It must be the installed copy that runs, not the build tree's.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --component python --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_VARIABLE install_out ERROR_VARIABLE install_err)
if(rc)
  message(FATAL_ERROR "cmake --install failed: ${rc}\n${install_out}${install_err}")
endif()
if(NOT install_out MATCHES "set PYTHONPATH=([^\n]*)")
  message(FATAL_ERROR "the install does not say what to put on PYTHONPATH:\n${install_out}")
endif()
set(pythonpath ${CMAKE_MATCH_1})
if(NOT pythonpath STREQUAL "${PREFIX}/${SITE}")
  message(FATAL_ERROR "the install says PYTHONPATH=${pythonpath}, not ${PREFIX}/${SITE}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${pythonpath} PYTHONDONTWRITEBYTECODE=1
          ${PYTHON} -c "import effects, numpy as np, pathlib; assert pathlib.Path(effects.__file__).parent.parent == pathlib.Path('${pythonpath}'), effects.__file__; assert pathlib.Path(effects.__file__).with_name('__init__.pyi').exists(); import effects.dask; print(effects.blur(np.full((4, 4, 4), 7, np.uint8), 2)[0, 0])"
  WORKING_DIRECTORY ${PREFIX}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc OR NOT out MATCHES "\\[7 7 7 7\\]")
  message(FATAL_ERROR "the installed package does not run: ${out} ${err}")
endif()
