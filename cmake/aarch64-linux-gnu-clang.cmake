# Cross build for 64-bit Arm Linux with clang 14 and Debian's cross
# packages (libstdc++-12-dev-arm64-cross, libc6-dev-arm64-cross,
# binutils-aarch64-linux-gnu). clang is used rather than Debian's
# aarch64 GCC, whose packages cannot be installed beside g++-multilib.
# The programs run under qemu-user: the arm64 preset sets
# CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QOBJ_CROSS_TRIPLE aarch64-linux-gnu)
set(QOBJ_CROSS_ROOT /usr/${QOBJ_CROSS_TRIPLE})

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${QOBJ_CROSS_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${QOBJ_CROSS_TRIPLE})

# The target's binutils: the export map reads the objects' symbol tables,
# and the export check lists the plug-in's dynamic symbols.
find_program(CMAKE_READELF ${QOBJ_CROSS_TRIPLE}-readelf REQUIRED)
find_program(CMAKE_NM ${QOBJ_CROSS_TRIPLE}-nm REQUIRED)
find_program(CMAKE_OBJDUMP ${QOBJ_CROSS_TRIPLE}-objdump REQUIRED)
find_program(CMAKE_AR ${QOBJ_CROSS_TRIPLE}-ar REQUIRED)
find_program(CMAKE_RANLIB ${QOBJ_CROSS_TRIPLE}-ranlib REQUIRED)
find_program(CMAKE_STRIP ${QOBJ_CROSS_TRIPLE}-strip REQUIRED)

# Libraries and headers come from the target's tree only; programs that run
# during the build (python3, sh, ImageMagick) from the build machine.
set(CMAKE_FIND_ROOT_PATH ${QOBJ_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
