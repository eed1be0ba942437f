# Release packages: `cpack` in a build folder makes a .tar.gz of the whole
# install tree and, as Debian splits a library, three .deb packages of its
# components (cmake/QOBJInstall.cmake): libqobj1, libqobj-dev and
# kelvra-host (scripts/package builds them from a clean build folder).

set(CPACK_GENERATOR TGZ DEB)
set(CPACK_PACKAGE_NAME qobj)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
set(CPACK_PACKAGE_VENDOR "The QOBJ authors")
set(CPACK_PACKAGE_CONTACT "${QOBJ_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL https://qobj.example.org)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Wavefront OBJ plug-in for the Kelvra 3D host")
set(CPACK_PACKAGE_DESCRIPTION
  "libQOBJ is loaded by the Kelvra host and called by command name. It loads\n"
  "Wavefront OBJ files with their material libraries, reports their groups and\n"
  "smoothing groups, writes them back out, rescales OBJ files, and carries\n"
  "OBJ groups into the host's mesh as masks or creases. It also exports a\n"
  "toolkit of raster bitmaps, PSD files and fixed-point geometry.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME qobj-${CPACK_PACKAGE_VERSION}-linux-${QOBJ_DEBIAN_ARCH})
set(CPACK_STRIP_FILES ON)
# The .tar.gz is one tree of every component.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL runtime development host)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE qobj)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QOBJ_DEBIAN_ARCH})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_VERSION ${CPACK_PACKAGE_VERSION})
set(qobj_version ${CPACK_PACKAGE_VERSION})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${QOBJ_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "Wavefront OBJ plug-in for the Kelvra 3D host (shared library)\n${CPACK_PACKAGE_DESCRIPTION}\n"
  "This package holds the shared library.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${QOBJ_DEVELOPMENT_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The API reference's pages take jQuery from Debian's libjs-jquery.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${QOBJ_RUNTIME_PACKAGE} (= ${qobj_version}), libjs-jquery")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "Wavefront OBJ plug-in for the Kelvra 3D host (development files)\n${CPACK_PACKAGE_DESCRIPTION}\n"
  "This package holds the headers, the CMake and pkg-config files and the\n"
  "API reference in HTML.")
set(CPACK_DEBIAN_HOST_PACKAGE_NAME ${QOBJ_HOST_PACKAGE})
set(CPACK_DEBIAN_HOST_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_HOST_DESCRIPTION
  "Stand-in Kelvra host that runs the QOBJ plug-in's commands\n"
  "kelvra-host loads the QOBJ plug-in with dlopen and calls its commands by\n"
  "name, as the Kelvra 3D host does: one call, a script of calls, the plug-in\n"
  "contract checks, or a report of what the plug-in makes of an OBJ file.\n"
  "This package also holds the command reference and example scripts.")
foreach(component RUNTIME DEVELOPMENT HOST)
  string(JOIN "" CPACK_COMPONENT_${component}_DESCRIPTION ${CPACK_COMPONENT_${component}_DESCRIPTION})
endforeach()

# The dependencies on the system's libraries come from dpkg-shlibdeps,
# run by the project configuration for each package (below). CPack's own
# shlibs support is left off: with it CPack would also add postinst and
# postrm scripts that call ldconfig, where Debian wants a trigger. The
# runtime package brings its shlibs file, for packages built against it,
# and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(QOBJ_DEBIAN_CONTROL ${CMAKE_BINARY_DIR}/debian-control)
file(WRITE ${QOBJ_DEBIAN_CONTROL}/shlibs "libQOBJ 1 ${QOBJ_RUNTIME_PACKAGE} (>= ${qobj_version})\n")
file(WRITE ${QOBJ_DEBIAN_CONTROL}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${QOBJ_DEBIAN_CONTROL}/shlibs ${QOBJ_DEBIAN_CONTROL}/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# dpkg-shlibdeps finds a cross build's libraries only when told the target
# and where they are; the packages it then names are Debian's cross
# packages, which the project configuration renames (cmake/QOBJPackageConfig.cmake.in).
find_program(QOBJ_DPKG_SHLIBDEPS dpkg-shlibdeps)
set(QOBJ_CROSS_LIBRARY_DIRS "" CACHE STRING
    "Folders of the target's shared libraries for dpkg-shlibdeps in a cross build (default /usr/TRIPLET/lib)")
if(CMAKE_CROSSCOMPILING AND NOT QOBJ_CROSS_LIBRARY_DIRS)
  foreach(triplet IN ITEMS ${CMAKE_CXX_COMPILER_TARGET} ${CMAKE_LIBRARY_ARCHITECTURE})
    if(IS_DIRECTORY /usr/${triplet}/lib)
      set(QOBJ_CROSS_LIBRARY_DIRS /usr/${triplet}/lib)
      break()
    endif()
  endforeach()
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/QOBJPackageConfig.cmake.in
  ${CMAKE_BINARY_DIR}/QOBJPackageConfig.cmake.in @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/QOBJPackageConfig.cmake
  INPUT ${CMAKE_BINARY_DIR}/QOBJPackageConfig.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/QOBJPackageConfig.cmake)

# The compilers and target of this build, for the programs that the package
# test builds against the unpacked packages.
set(consumer "# Written by the QOBJ build for programs built against its packages.\n")
if(CMAKE_TOOLCHAIN_FILE)
  string(APPEND consumer "include(\"${CMAKE_TOOLCHAIN_FILE}\")\n")
  # The unpacked package lies outside the target's root, where a cross
  # toolchain may confine find_package.
  string(APPEND consumer "set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)\n")
endif()
set(consumer_vars CMAKE_C_COMPILER CMAKE_CXX_COMPILER CMAKE_C_COMPILER_TARGET CMAKE_CXX_COMPILER_TARGET
    CMAKE_SYSROOT CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS CMAKE_CROSSCOMPILING_EMULATOR)
if(CMAKE_CROSSCOMPILING)
  list(PREPEND consumer_vars CMAKE_SYSTEM_NAME CMAKE_SYSTEM_PROCESSOR)
endif()
foreach(var IN LISTS consumer_vars)
  if(NOT "${${var}}" STREQUAL "")
    string(APPEND consumer "set(${var} \"${${var}}\" CACHE STRING \"\")\n")
  endif()
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/QOBJConsumerToolchain.cmake "${consumer}")
string(JOIN " " QOBJ_EMULATOR_LINE ${CMAKE_CROSSCOMPILING_EMULATOR})
file(WRITE ${CMAKE_BINARY_DIR}/QOBJEmulator.txt "${QOBJ_EMULATOR_LINE}\n")

include(CPack)
