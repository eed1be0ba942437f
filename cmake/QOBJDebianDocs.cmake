# cmake -DSOURCE=DIR -DOUTPUT=DIR -DSOURCE_PACKAGE=NAME -DMAINTAINER="NAME <MAIL>" -P QOBJDebianDocs.cmake
# Makes, from the project's own files, what Debian wants in every package's
# documents and the host's manual page, compressed as Debian compresses
# them (gzip -9n: no name or time stamp, so the same input gives the same
# bytes):
#   copyright     LICENSE in the machine-readable copyright format
#   changelog.gz  CHANGELOG.md in the format of a Debian changelog: one entry
#                 for each "## VERSION (YYYY-MM-DD)" section, its text
#                 indented below the entry's first line
#   kelvra-host.1.gz  host/kelvra-host.1
foreach(var SOURCE OUTPUT SOURCE_PACKAGE MAINTAINER)
  if(NOT ${var})
    message(FATAL_ERROR "QOBJDebianDocs: ${var} not given")
  endif()
endforeach()
find_program(GZIP gzip REQUIRED)
find_program(DATE date REQUIRED)
file(MAKE_DIRECTORY ${OUTPUT})

# The lines of a file as a list; a semicolon in them stands as "<semicolon>"
# until it is written out again.
function(read_lines path out)
  file(READ ${path} content)
  string(REPLACE ";" "<semicolon>" content "${content}")
  string(REGEX REPLACE "\n$" "" content "${content}")
  string(REPLACE "\n" ";" content "${content}")
  set(${out} "${content}" PARENT_SCOPE)
endfunction()

function(gzip_to input output)
  execute_process(COMMAND ${GZIP} -9nc ${input} OUTPUT_FILE ${output} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "QOBJDebianDocs: gzip of ${input} failed")
  endif()
endfunction()

# copyright: the licence's own copyright line, then its text as the
# format's License paragraph (blank lines become " .").
read_lines(${SOURCE}/LICENSE licence)
set(holders)
set(text)
foreach(line IN LISTS licence)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(holders ${CMAKE_MATCH_1})
  elseif(holders)
    if(line STREQUAL "")
      string(APPEND text "\n .")
    else()
      string(APPEND text "\n ${line}")
    endif()
  endif()
endforeach()
if(NOT holders)
  message(FATAL_ERROR "QOBJDebianDocs: no Copyright line in LICENSE")
endif()
string(REGEX REPLACE "^(\n \\.)+" "" text "${text}")
string(REPLACE "<semicolon>" ";" text "${text}")
file(WRITE ${OUTPUT}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: QOBJ
Upstream-Contact: ${MAINTAINER}

Files: *
Copyright: ${holders}
License: Expat

License: Expat${text}
")

# changelog.gz
read_lines(${SOURCE}/CHANGELOG.md lines)
set(log)
set(open NO)
set(pending_date)
macro(close_entry)
  if(open)
    execute_process(COMMAND ${DATE} -u -R -d "${pending_date} 00:00:00 UTC"
      OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "QOBJDebianDocs: no date ${pending_date}")
    endif()
    string(REGEX REPLACE "\n+$" "\n" log "${log}")
    string(APPEND log "\n -- ${MAINTAINER}  ${stamp}\n\n")
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([0-9][0-9.]*) \\(([0-9]+-[0-9]+-[0-9]+)\\)")
    close_entry()
    string(APPEND log "${SOURCE_PACKAGE} (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
    set(pending_date ${CMAKE_MATCH_2})
    set(open YES)
  elseif(open)
    if(line STREQUAL "")
      string(APPEND log "\n")
    else()
      string(APPEND log "  ${line}\n")
    endif()
  endif()
endforeach()
close_entry()
if(NOT log)
  message(FATAL_ERROR "QOBJDebianDocs: no \"## VERSION (DATE)\" section in CHANGELOG.md")
endif()
string(REGEX REPLACE "\n+$" "\n" log "${log}")
string(REGEX REPLACE "urgency=medium\n\n\n+" "urgency=medium\n\n" log "${log}")
string(REPLACE "<semicolon>" ";" log "${log}")
file(WRITE ${OUTPUT}/changelog "${log}")
gzip_to(${OUTPUT}/changelog ${OUTPUT}/changelog.gz)

gzip_to(${SOURCE}/host/kelvra-host.1 ${OUTPUT}/kelvra-host.1.gz)
