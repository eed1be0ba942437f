include(CMakePackageConfigHelpers)

set(QOBJ_MAINTAINER "The QOBJ authors <qobj@qobj.example.org>")

# Three components, as Debian splits a library: `runtime` the shared
# library alone, `development` what programs are built with (headers, the
# .so link, the CMake and pkg-config files, the API reference), `host` the
# stand-in host with its manual page, notes and examples. Each keeps its
# documents in share/doc/PACKAGE under the name of its Debian package.
set(QOBJ_RUNTIME_PACKAGE libqobj1)
set(QOBJ_DEVELOPMENT_PACKAGE libqobj-dev)
set(QOBJ_HOST_PACKAGE kelvra-host)

install(TARGETS QOBJ EXPORT QOBJTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(TARGETS kelvra-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT host)

# Public headers keep their folder layout under include/QOBJ: every area's
# folder, and the host interface.
get_property(areas GLOBAL PROPERTY QOBJ_AREAS)
set(header_dirs hostapi)
foreach(area IN LISTS areas)
  get_target_property(area_dir ${area} SOURCE_DIR)
  file(RELATIVE_PATH area_dir ${PROJECT_SOURCE_DIR} ${area_dir})
  list(APPEND header_dirs ${area_dir})
endforeach()
set(QOBJ_PUBLIC_HEADERS)
foreach(dir IN LISTS header_dirs)
  # A folder of internal headers only would be an empty folder.
  file(GLOB_RECURSE public ${PROJECT_SOURCE_DIR}/${dir}/*.h)
  list(FILTER public EXCLUDE REGEX "_internal\\.h$")
  if(NOT public)
    continue()
  endif()
  list(APPEND QOBJ_PUBLIC_HEADERS ${public})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QOBJ/${dir} COMPONENT development
    FILES_MATCHING PATTERN "*.h" PATTERN "*_internal.h" EXCLUDE)
endforeach()

install(EXPORT QOBJTargets NAMESPACE QOBJ:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QOBJ COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QOBJConfig.cmake.in
  ${CMAKE_BINARY_DIR}/QOBJConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QOBJ)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QOBJConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QOBJConfig.cmake ${CMAKE_BINARY_DIR}/QOBJConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QOBJ COMPONENT development)

# Under the multiarch folder, where a cross build's pkg-config looks. The
# prefix is relative to the file, so the installed tree can be moved.
file(RELATIVE_PATH QOBJ_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/qobj.pc.in ${CMAKE_BINARY_DIR}/qobj.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/qobj.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The documents every package carries: the licence as a Debian copyright
# file and the changelog in Debian's format, both made from the project's
# own (cmake/QOBJDebianDocs.cmake), and the host's manual page.
set(QOBJ_DEBIAN_DOCS ${CMAKE_BINARY_DIR}/debian-docs)
add_custom_command(
  OUTPUT ${QOBJ_DEBIAN_DOCS}/copyright ${QOBJ_DEBIAN_DOCS}/changelog.gz ${QOBJ_DEBIAN_DOCS}/kelvra-host.1.gz
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DOUTPUT=${QOBJ_DEBIAN_DOCS}
          -DSOURCE_PACKAGE=qobj "-DMAINTAINER=${QOBJ_MAINTAINER}"
          -P ${PROJECT_SOURCE_DIR}/cmake/QOBJDebianDocs.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          ${PROJECT_SOURCE_DIR}/host/kelvra-host.1 ${PROJECT_SOURCE_DIR}/cmake/QOBJDebianDocs.cmake
  COMMENT "Debian copyright, changelog.gz and manual page"
  VERBATIM)
add_custom_target(qobj_debian_docs ALL DEPENDS ${QOBJ_DEBIAN_DOCS}/changelog.gz)

set(QOBJ_INSTALL_DOCROOT ${CMAKE_INSTALL_DATAROOTDIR}/doc)
foreach(component IN ITEMS runtime development host)
  string(TOUPPER ${component} upper)
  install(FILES ${QOBJ_DEBIAN_DOCS}/copyright ${QOBJ_DEBIAN_DOCS}/changelog.gz
    DESTINATION ${QOBJ_INSTALL_DOCROOT}/${QOBJ_${upper}_PACKAGE} COMPONENT ${component})
endforeach()
install(FILES ${QOBJ_DEBIAN_DOCS}/kelvra-host.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT host)

# The notes, the command reference and the examples go with the host that
# runs them; the API reference of the headers with the headers.
set(QOBJ_HOST_DOCDIR ${QOBJ_INSTALL_DOCROOT}/${QOBJ_HOST_PACKAGE})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QOBJ_HOST_DOCDIR} COMPONENT host)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${QOBJ_HOST_DOCDIR}/docs COMPONENT host)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${QOBJ_HOST_DOCDIR}/examples COMPONENT host)

include(cmake/QOBJApiDocs.cmake)
