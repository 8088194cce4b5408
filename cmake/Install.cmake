# Installs headers, the library and a CMake package so that a host can
# find_package(zelservices) and link zelservices::zelservices.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

foreach(header IN LISTS ZEL_HEADERS)
  file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${header})
  get_filename_component(rel_dir ${rel} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zelservices/${rel_dir})
endforeach()

install(TARGETS zelservices EXPORT zelservicesTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zelservices)

install(EXPORT zelservicesTargets NAMESPACE zelservices::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zelservices)

configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/zelservicesConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/zelservicesConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zelservices)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zelservicesConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zelservicesConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/zelservicesConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zelservices)
