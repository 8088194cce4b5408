# Installs the public headers, the library, a CMake package and a pkg-config file, so that a
# host can find_package(zelservices) and link zelservices::zelservices, or ask pkg-config.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

foreach(header IN LISTS ZEL_PUBLIC_HEADERS)
  file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${header})
  get_filename_component(rel_dir ${rel} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${rel_dir})
endforeach()

install(TARGETS zelservices EXPORT zelservicesTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT zelservicesTargets NAMESPACE zelservices::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zelservices)

configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/zelservicesConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/zelservicesConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zelservices)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zelservicesConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zelservicesConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/zelservicesConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zelservices)

# A static library brings its own dependency to the host's link line; a shared one does not.
if(BUILD_SHARED_LIBS)
  set(ZEL_PC_REQUIRES_PRIVATE "expat")
  set(ZEL_PC_REQUIRES "")
else()
  set(ZEL_PC_REQUIRES_PRIVATE "")
  set(ZEL_PC_REQUIRES "expat")
endif()
# The file names its prefix relative to itself, so the package can be installed anywhere.
file(RELATIVE_PATH ZEL_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ZEL_PC_TO_PREFIX "${ZEL_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/zelservices.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/zelservices.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zelservices.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
