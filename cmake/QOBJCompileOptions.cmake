# Compile options for every target of the project. Single-precision
# arithmetic must stay single precision and unfused: the fixed-point and
# float geometry is specified to the last bit.
# On x86-64 float arithmetic is done in SSE registers, so there is no
# excess precision to turn off; contraction into fused multiply-adds is.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)

# Compile definition that tells headers they are being built into the plug-in.
add_compile_definitions(QOBJ_BUILDING_LIBRARY)
