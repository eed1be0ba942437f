# Warnings for every target of the project. Single-precision arithmetic must
# stay single precision and unfused: the fixed-point and float geometry is
# specified to the last bit.
# On x86-64 float arithmetic is done in SSE registers, so there is no
# excess precision to turn off; contraction into fused multiply-adds is.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)

# Compile definition that tells headers they are being built into the plug-in.
add_compile_definitions(QOBJ_BUILDING_LIBRARY)

# qobj_area(NAME [SOURCES...]): one object library of the plug-in, made of
# the .cpp files of the calling folder plus any extra sources given.
function(qobj_area name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND sources ${ARGN})
  if(NOT sources)
    return()
  endif()
  add_library(qobj_${name} OBJECT ${sources})
  target_include_directories(qobj_${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
