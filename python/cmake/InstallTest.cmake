# cmake --install of the Python component into a fresh prefix, then the installed package
# imported from there (not from the build tree) and run once.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --component python --prefix ${PREFIX}
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PREFIX}/${SITE} PYTHONDONTWRITEBYTECODE=1
          ${PYTHON} -c "import effects, numpy as np, pathlib; assert pathlib.Path(effects.__file__).is_relative_to('${PREFIX}'); assert pathlib.Path(effects.__file__).with_name('__init__.pyi').exists(); import effects.dask; print(effects.blur(np.full((4, 4, 4), 7, np.uint8), 2)[0, 0])"
  WORKING_DIRECTORY ${PREFIX}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc OR NOT out MATCHES "\\[7 7 7 7\\]")
  message(FATAL_ERROR "the installed package does not run: ${out} ${err}")
endif()
