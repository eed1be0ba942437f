# The API reference of the installed headers: the target api-docs runs
# Doxygen over them (cmake/Doxyfile.in) into build/.../api-docs/html, and
# fails on any warning, a declaration without its comment included. The
# development package carries the HTML in share/doc/libqobj-dev/html; a
# build that never made it installs none.
find_program(QOBJ_DOXYGEN doxygen)
set(QOBJ_API_DOCS_DIR ${CMAKE_BINARY_DIR}/api-docs)
if(QOBJ_DOXYGEN)
  list(JOIN QOBJ_PUBLIC_HEADERS " \\\n    " QOBJ_DOXYGEN_INPUT)
  set(QOBJ_DOXYGEN_OUTPUT ${QOBJ_API_DOCS_DIR})
  set(QOBJ_DOXYGEN_STRIP ${PROJECT_SOURCE_DIR})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/Doxyfile.in ${CMAKE_BINARY_DIR}/Doxyfile @ONLY)
  add_custom_target(api-docs
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${QOBJ_API_DOCS_DIR}
    COMMAND ${QOBJ_DOXYGEN} ${CMAKE_BINARY_DIR}/Doxyfile
    # Debian ships jQuery once for every package (libjs-jquery); the pages
    # take it from there.
    COMMAND ${CMAKE_COMMAND} -E rm -f ${QOBJ_API_DOCS_DIR}/html/jquery.js
    COMMAND ${CMAKE_COMMAND} -E create_symlink ../../../javascript/jquery/jquery.js ${QOBJ_API_DOCS_DIR}/html/jquery.js
    DEPENDS ${QOBJ_PUBLIC_HEADERS} ${PROJECT_SOURCE_DIR}/cmake/Doxyfile.in
    COMMENT "API reference of the installed headers (Doxygen, warnings are errors)"
    VERBATIM)
endif()
install(DIRECTORY ${QOBJ_API_DOCS_DIR}/html DESTINATION ${QOBJ_INSTALL_DOCROOT}/${QOBJ_DEVELOPMENT_PACKAGE}
  COMPONENT development OPTIONAL)
