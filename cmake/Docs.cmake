# The API reference of the installed headers, built by the "docs" target with Doxygen. A public
# class without its one-line comment, or a comment Doxygen cannot read, fails the build; members
# are documented where they need more than their names say, so their absence is not an error.
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
  add_custom_target(docs COMMAND ${CMAKE_COMMAND} -E echo "docs: Doxygen is not installed (Debian package doxygen)"
    COMMAND ${CMAKE_COMMAND} -E false)
  return()
endif()
set(ZEL_DOCS_OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/docs)
list(JOIN ZEL_PUBLIC_HEADERS " " ZEL_DOCS_INPUT)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/docs/Doxyfile.in ${ZEL_DOCS_OUTPUT}/Doxyfile @ONLY)
add_custom_target(docs
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZEL_DOCS_OUTPUT}
  COMMAND ${DOXYGEN_EXECUTABLE} ${ZEL_DOCS_OUTPUT}/Doxyfile
  COMMAND ${CMAKE_COMMAND} -DLOG=${ZEL_DOCS_OUTPUT}/warnings.log -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/DocsCheck.cmake
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
  COMMENT "API reference in ${ZEL_DOCS_OUTPUT}/html/index.html"
  VERBATIM)

# The suite keeps the reference whole: a new public class without its comment fails a test.
if(ZEL_BUILD_TESTS)
  add_test(NAME docs.reference COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target docs)
endif()
