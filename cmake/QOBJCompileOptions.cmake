# Compile options for every target of the project. Single-precision
# arithmetic must stay single precision and unfused: the fixed-point and
# float geometry is specified to the last bit.
# On x86-64 (in SSE registers) and aarch64 float arithmetic has no
# excess precision to turn off; contraction into fused multiply-adds is.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)

# Compile definition that tells headers they are being built into the plug-in.
add_compile_definitions(QOBJ_BUILDING_LIBRARY)
