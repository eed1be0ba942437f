# Release packages: `cpack` in a build folder makes a .tar.gz and a .deb of
# what `cmake --install` puts in place (scripts/package builds both from a
# clean build folder).

# The Debian name of the target's architecture, which for a cross build is
# not the build machine's.
function(qobj_debian_architecture out)
  set(p ${CMAKE_SYSTEM_PROCESSOR})
  if(p MATCHES "^(x86_64|AMD64|amd64)$")
    set(arch amd64)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(arch i386)
    endif()
  elseif(p MATCHES "^i[3-6]86$")
    set(arch i386)
  elseif(p MATCHES "^(aarch64|arm64|ARM64)$")
    set(arch arm64)
  elseif(p MATCHES "^arm")
    set(arch armhf)
  elseif(p MATCHES "^ppc64le$")
    set(arch ppc64el)
  elseif(p MATCHES "^(riscv64|s390x)$")
    set(arch ${p})
  elseif(NOT CMAKE_CROSSCOMPILING)
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(NOT arch)
    message(FATAL_ERROR "QOBJPackage: no Debian architecture known for processor ${p}")
  endif()
  set(${out} ${arch} PARENT_SCOPE)
endfunction()
qobj_debian_architecture(QOBJ_DEBIAN_ARCH)

set(CPACK_GENERATOR TGZ DEB)
set(CPACK_PACKAGE_NAME qobj)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
set(CPACK_PACKAGE_VENDOR "The QOBJ authors")
set(CPACK_PACKAGE_CONTACT "The QOBJ authors <qobj@qobj.example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://qobj.example.org)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Wavefront OBJ plug-in for the Kelvra 3D host")
set(CPACK_PACKAGE_DESCRIPTION
  "libQOBJ is loaded by the Kelvra host and called by command name. It loads\n"
  "Wavefront OBJ files with their material libraries, reports their groups and\n"
  "smoothing groups, writes them back out, rescales OBJ files, and carries\n"
  "OBJ groups into the host's mesh as masks or creases. It also exports a\n"
  "toolkit of raster bitmaps, PSD files and fixed-point geometry.\n"
  "The package holds the plug-in, its headers, CMake and pkg-config files,\n"
  "the stand-in host kelvra-host, the examples and the documentation.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME qobj-${CPACK_PACKAGE_VERSION}-linux-${QOBJ_DEBIAN_ARCH})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QOBJ_DEBIAN_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shlibs file, so that packages built against this one depend on it,
# and the ldconfig calls on installing and removing it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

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
