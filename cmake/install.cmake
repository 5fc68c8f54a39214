# Install rules: the module, the standalone host (libov, liborv) and its public
# headers, the C interface, the tools, a CMake package (find_package(resizeDim))
# and the Python package. Included at the end of the top-level CMakeLists.txt,
# once every target exists.
#
# Layout under the prefix:
#   bin/                         resizedim, resizedim-run
#   lib/                         resizeDim.so, libov.so, liborv.so, libresizedim_c.so
#   lib/cmake/resizeDim/         the CMake package
#   include/resizedim/           ov.h, orv.h, standalone_host.h, resizedim_c.h
#   lib/python3/dist-packages/   the Python package (RESIZEDIM_INSTALL_PYTHONDIR)
# The libraries go to lib/ whatever the platform's library directory, because
# the tools look for the module in ../lib relative to themselves.
include(CMakePackageConfigHelpers)

get_filename_component(RESIZEDIM_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(RESIZEDIM_INSTALL_BINDIR bin)
set(RESIZEDIM_INSTALL_LIBDIR lib)
set(RESIZEDIM_INSTALL_INCLUDEDIR include/resizedim)
set(RESIZEDIM_INSTALL_CMAKEDIR ${RESIZEDIM_INSTALL_LIBDIR}/cmake/resizeDim)
set(RESIZEDIM_INSTALL_PYTHONDIR lib/python3/dist-packages CACHE STRING
    "Directory, relative to the prefix or absolute, for the resizedim Python package")

# Installed binaries find the libraries beside them or in ../lib.
set_target_properties(ov orv resizeDim resizedim_c PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(resizedim resizedim-run PROPERTIES INSTALL_RPATH "$ORIGIN/../${RESIZEDIM_INSTALL_LIBDIR}")

# Consumers of the installed package see the installed headers.
set_property(TARGET ov PROPERTY INTERFACE_INCLUDE_DIRECTORIES
  "$<BUILD_INTERFACE:${RESIZEDIM_ROOT}/src/host>"
  "$<INSTALL_INTERFACE:${RESIZEDIM_INSTALL_INCLUDEDIR}>")

install(TARGETS ov orv ov_standalone resizedim_c resizeDim resizedim resizedim-run
  EXPORT resizeDimTargets
  RUNTIME DESTINATION ${RESIZEDIM_INSTALL_BINDIR}
  LIBRARY DESTINATION ${RESIZEDIM_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${RESIZEDIM_INSTALL_LIBDIR})
install(FILES
  ${RESIZEDIM_ROOT}/src/host/ov.h
  ${RESIZEDIM_ROOT}/src/host/orv.h
  ${RESIZEDIM_ROOT}/src/host/standalone_host.h
  ${RESIZEDIM_ROOT}/bindings/c/resizedim_c.h
  DESTINATION ${RESIZEDIM_INSTALL_INCLUDEDIR})

install(EXPORT resizeDimTargets NAMESPACE resizeDim:: DESTINATION ${RESIZEDIM_INSTALL_CMAKEDIR})
set(RESIZEDIM_CONFIG_MODULE ${RESIZEDIM_INSTALL_LIBDIR}/resizeDim.so)
set(RESIZEDIM_CONFIG_PYTHONDIR ${RESIZEDIM_INSTALL_PYTHONDIR})
configure_package_config_file(${RESIZEDIM_ROOT}/cmake/resizeDimConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/resizeDimConfig.cmake
  INSTALL_DESTINATION ${RESIZEDIM_INSTALL_CMAKEDIR}
  PATH_VARS RESIZEDIM_CONFIG_MODULE RESIZEDIM_CONFIG_PYTHONDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/resizeDimConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/resizeDimConfig.cmake
              ${CMAKE_BINARY_DIR}/cmake/resizeDimConfigVersion.cmake
        DESTINATION ${RESIZEDIM_INSTALL_CMAKEDIR})

# The Python package, with its library locations relative to itself so that
# the installed tree can be moved (or installed with --prefix) as a whole.
if(IS_ABSOLUTE "${RESIZEDIM_INSTALL_PYTHONDIR}")
  set(resizedim_python_libs "${CMAKE_INSTALL_PREFIX}/${RESIZEDIM_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH resizedim_python_libs "/prefix/${RESIZEDIM_INSTALL_PYTHONDIR}/resizedim"
       "/prefix/${RESIZEDIM_INSTALL_LIBDIR}")
  string(REGEX REPLACE "/$" "" resizedim_python_libs "${resizedim_python_libs}")
endif()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/python-install/_locations.py CONTENT
"# Written at install: where the libraries are, relative to this package.
C_LIBRARY = \"${resizedim_python_libs}/$<TARGET_FILE_NAME:resizedim_c>\"
MODULE = \"${resizedim_python_libs}/$<TARGET_FILE_NAME:resizeDim>\"
")
install(FILES
  ${RESIZEDIM_ROOT}/bindings/python/resizedim/__init__.py
  ${RESIZEDIM_ROOT}/bindings/python/resizedim/_native.py
  ${CMAKE_BINARY_DIR}/python-install/_locations.py
  DESTINATION ${RESIZEDIM_INSTALL_PYTHONDIR}/resizedim)
