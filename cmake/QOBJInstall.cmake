include(CMakePackageConfigHelpers)

install(TARGETS QOBJ EXPORT QOBJTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kelvra-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Public headers keep their folder layout under include/QOBJ: every area's
# folder, and the host interface.
get_property(areas GLOBAL PROPERTY QOBJ_AREAS)
set(header_dirs hostapi)
foreach(area IN LISTS areas)
  get_target_property(area_dir ${area} SOURCE_DIR)
  file(RELATIVE_PATH area_dir ${PROJECT_SOURCE_DIR} ${area_dir})
  list(APPEND header_dirs ${area_dir})
endforeach()
foreach(dir IN LISTS header_dirs)
  # A folder of internal headers only would be an empty folder.
  file(GLOB_RECURSE public ${PROJECT_SOURCE_DIR}/${dir}/*.h)
  list(FILTER public EXCLUDE REGEX "_internal\\.h$")
  if(NOT public)
    continue()
  endif()
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QOBJ/${dir}
    FILES_MATCHING PATTERN "*.h" PATTERN "*_internal.h" EXCLUDE)
endforeach()

install(EXPORT QOBJTargets NAMESPACE QOBJ:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QOBJ)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QOBJConfig.cmake.in
  ${CMAKE_BINARY_DIR}/QOBJConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QOBJ)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QOBJConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QOBJConfig.cmake ${CMAKE_BINARY_DIR}/QOBJConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QOBJ)

configure_file(${PROJECT_SOURCE_DIR}/cmake/qobj.pc.in ${CMAKE_BINARY_DIR}/qobj.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/qobj.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The licence, the notes, the command reference and the examples, where a
# Debian system keeps a package's documents.
set(QOBJ_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/qobj)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${QOBJ_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${QOBJ_INSTALL_DOCDIR} RENAME copyright)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${QOBJ_INSTALL_DOCDIR}/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${QOBJ_INSTALL_DOCDIR}/examples)
