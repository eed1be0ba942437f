# cmake -DREADELF=... -DOUTPUT=map -P QOBJExportMap.cmake OBJECT...
# Writes a linker version script that exports exactly the defined global
# symbols of default visibility in the objects (what the sources mark
# QOBJ_EXPORT) and hides everything else. Instantiations of the standard
# library's templates over our types have default visibility too; they are
# left out, so the library exports nothing but its own names.
# The objects are the arguments after the script's own path.
set(objects)
set(first 0)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(first AND i GREATER first)
    list(APPEND objects "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "-P")
    math(EXPR first "${i} + 1")
  endif()
endforeach()
if(NOT objects)
  message(FATAL_ERROR "QOBJExportMap: no objects")
endif()

execute_process(COMMAND ${READELF} -sW ${objects} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "QOBJExportMap: ${READELF} failed")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(names)
foreach(line IN LISTS lines)
  if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ [A-Z_]+ +(GLOBAL|WEAK|UNIQUE) +DEFAULT +([0-9]+|COM|ABS) +([^ ]+)$")
    set(name ${CMAKE_MATCH_3})
    # Mangled names of the standard library's namespaces: std:: (St and
    # its abbreviations Sa Sb Ss Si So Sd) and __gnu_cxx::, also behind
    # special names (typeinfo, vtables, guard variables) and local names.
    if(NOT name MATCHES "^_Z(T[VTIS]|GV|GR|TH|TW)?Z?N?[rVKRO]*(St|Sa|Sb|Ss|Si|So|Sd|9__gnu_cxx)")
      list(APPEND names "${name}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)

set(map "{\n  global:\n")
foreach(name IN LISTS names)
  string(APPEND map "    ${name};\n")
endforeach()
string(APPEND map "  local:\n    *;\n};\n")
file(WRITE ${OUTPUT} "${map}")
