# The Debian name of the target's architecture (for a cross build not the
# build machine's) and its multiarch triplet. The library installs into
# lib/TRIPLET, where Debian keeps a library that several architectures may
# have installed side by side.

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
    message(FATAL_ERROR "QOBJArchitecture: no Debian architecture known for processor ${p}")
  endif()
  set(${out} ${arch} PARENT_SCOPE)
endfunction()
qobj_debian_architecture(QOBJ_DEBIAN_ARCH)

# dpkg-architecture knows every triplet; the table covers a machine without it.
set(QOBJ_MULTIARCH "")
find_program(QOBJ_DPKG_ARCHITECTURE dpkg-architecture)
if(QOBJ_DPKG_ARCHITECTURE)
  execute_process(COMMAND ${QOBJ_DPKG_ARCHITECTURE} -a${QOBJ_DEBIAN_ARCH} -qDEB_HOST_MULTIARCH
    OUTPUT_VARIABLE QOBJ_MULTIARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT QOBJ_MULTIARCH)
  set(triplets amd64 x86_64-linux-gnu i386 i386-linux-gnu arm64 aarch64-linux-gnu armhf arm-linux-gnueabihf)
  list(FIND triplets ${QOBJ_DEBIAN_ARCH} at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET triplets ${at} QOBJ_MULTIARCH)
  endif()
endif()
# Plain "lib", GNUInstallDirs' own choice outside /usr, is taken for unset
# (a build folder configured before kept it in its cache).
if(QOBJ_MULTIARCH AND (NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR} OR CMAKE_INSTALL_LIBDIR STREQUAL "lib"))
  set(CMAKE_INSTALL_LIBDIR lib/${QOBJ_MULTIARCH} CACHE PATH "Object code libraries (lib/TRIPLET)" FORCE)
endif()
