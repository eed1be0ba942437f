# The library is made of areas, one object library per folder. qobj_area
# makes one; qobj_gather_areas makes the one target that gathers them all,
# which the plug-in, the benchmarks and the fuzz programs link.

# qobj_area(NAME [SOURCES...]): the object library qobj_NAME, made of the
# .cpp files of the calling folder plus any extra sources given.
function(qobj_area name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND sources ${ARGN})
  if(NOT sources)
    return()
  endif()
  add_library(qobj_${name} OBJECT ${sources})
  target_include_directories(qobj_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY QOBJ_AREAS qobj_${name})
endfunction()

# qobj_gather_areas(TARGET): an interface target whose users compile
# nothing of their own from the areas but link every area's objects and
# take its usage requirements.
function(qobj_gather_areas target)
  get_property(areas GLOBAL PROPERTY QOBJ_AREAS)
  add_library(${target} INTERFACE)
  foreach(area IN LISTS areas)
    target_sources(${target} INTERFACE $<TARGET_OBJECTS:${area}>)
    target_link_libraries(${target} INTERFACE ${area})
  endforeach()
endfunction()

# qobj_export_map(LIBRARY AREAS_TARGET): the linker version script of the
# shared library, built from the names the areas' objects make public
# (QOBJ_EXPORT), so that nothing else leaves the library.
function(qobj_export_map library)
  get_property(areas GLOBAL PROPERTY QOBJ_AREAS)
  set(objects)
  foreach(area IN LISTS areas)
    list(APPEND objects $<TARGET_OBJECTS:${area}>)
  endforeach()
  set(map ${CMAKE_BINARY_DIR}/${library}.map)
  add_custom_command(OUTPUT ${map}
    COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DOUTPUT=${map}
            -P ${PROJECT_SOURCE_DIR}/cmake/QOBJExportMap.cmake ${objects}
    DEPENDS ${objects} ${PROJECT_SOURCE_DIR}/cmake/QOBJExportMap.cmake
    COMMENT "Export list of ${library}"
    VERBATIM COMMAND_EXPAND_LISTS)
  add_custom_target(${library}_export_map DEPENDS ${map})
  add_dependencies(${library} ${library}_export_map)
  target_link_options(${library} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${library} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
