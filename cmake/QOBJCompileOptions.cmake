# Compile options for every target of the project. Single-precision
# arithmetic must stay single precision and unfused: the fixed-point and
# float geometry is specified to the last bit.
# On x86-64 (in SSE registers) and aarch64 float arithmetic has no
# excess precision to turn off; contraction into fused multiply-adds is.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
# 32-bit x86 would compute in the x87 unit's 80-bit registers: its floats
# go through SSE registers there too.
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  add_compile_options(-msse2 -mfpmath=sse)
endif()

# Compile definition that tells headers they are being built into the plug-in.
add_compile_definitions(QOBJ_BUILDING_LIBRARY)

# 64-bit file offsets on every pointer width: a 32-bit host opens, reads
# and replaces files of 2 GiB and more as a 64-bit one does.
add_compile_definitions(_FILE_OFFSET_BITS=64)
