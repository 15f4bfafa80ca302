# Install rules: the program, the static and shared libraries with their public headers, a CMake
# package (find_package(lurvik) gives lurvik::lurvik, the shared library, and lurvik::static), a
# pkg-config file and the man page. Every destination is relative to the prefix, so an installed
# tree works from wherever it is moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(LURVIK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/lurvik)
set(LURVIK_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS lurvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS lurvik_shared lurvik_static EXPORT lurvikTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/lurvik/lurvik.h ${PROJECT_SOURCE_DIR}/include/lurvik/lurvik.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lurvik)
install(FILES ${PROJECT_SOURCE_DIR}/doc/lurvik.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The CMake package.
install(EXPORT lurvikTargets NAMESPACE lurvik:: FILE lurvikTargets.cmake DESTINATION ${LURVIK_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/lurvikConfig.cmake.in
  ${CMAKE_BINARY_DIR}/lurvikConfig.cmake INSTALL_DESTINATION ${LURVIK_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/lurvikConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/lurvikConfig.cmake ${CMAKE_BINARY_DIR}/lurvikConfigVersion.cmake
  DESTINATION ${LURVIK_CMAKE_DIR})

# The pkg-config file finds the prefix from its own folder (${pcfiledir}), so it holds no
# absolute path unless a folder was configured as one.
function(lurvik_pc_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
if(IS_ABSOLUTE "${LURVIK_PKGCONFIG_DIR}")
  set(LURVIK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  # The way up from <prefix>/<pkgconfig dir> to <prefix>, e.g. "../.." for lib/pkgconfig.
  file(RELATIVE_PATH up /lurvik-prefix/${LURVIK_PKGCONFIG_DIR} /lurvik-prefix)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(LURVIK_PC_PREFIX "\${pcfiledir}/${up}")
endif()
lurvik_pc_path(LURVIK_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
lurvik_pc_path(LURVIK_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/lurvik.pc.in ${CMAKE_BINARY_DIR}/lurvik.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/lurvik.pc DESTINATION ${LURVIK_PKGCONFIG_DIR})

# Shell completion for bash, where bash-completion looks for it under the prefix.
install(FILES ${PROJECT_SOURCE_DIR}/doc/bash-completion/lurvik
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
