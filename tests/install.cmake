# Installs the library (and Effects::io, when built) into a scratch prefix, not the configured
# one, and builds programs against both with find_package and, after moving the tree, with
# pkg-config's flags, so a broken install is caught; checks that include/ gains only effects/
# and effects.hpp, that each installed header compiles with include/ as the include path,
# that they name nothing private and that a subclass builds from them alone. Not in the
# sanitizer build: the installed library would need the sanitizer runtime that the examples
# do not link.
if(NOT EFFECTS_SANITIZE)
include(GNUInstallDirs)
add_test(NAME install_and_examples
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/install-check -DCXX=${CMAKE_CXX_COMPILER}
    -DWITH_IO=$<TARGET_EXISTS:effects-io> -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/install_check.cmake)
set_tests_properties(install_and_examples PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
endif()
