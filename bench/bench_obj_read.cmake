# Peers loading the same files: tinyobjloader and assimp when installed,
# fast_obj and rapidobj when QOBJ_PEER_SOURCES names their sources.
target_compile_definitions(bench_obj_read PRIVATE QOBJ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
foreach(peer IN ITEMS fast_obj rapidobj tinyobjloader assimp)
  if(TARGET qobj_peer_${peer})
    target_link_libraries(bench_obj_read PRIVATE qobj_peer_${peer})
  endif()
endforeach()
