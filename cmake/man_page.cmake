# Makes a manual page from its roff template: the template's line "@OPTIONS@" becomes the options
# of the program's --help, one tagged paragraph each, so that the page lists every option the
# program takes, in the program's own words; "@VERSION@" becomes the project's version. The page
# is written compressed when GZIP is given.
#
#   cmake -DPROGRAM=<program> -DTEMPLATE=<page.1.in> -DVERSION=<version> -DOUTPUT=<page.1>
#         [-DGZIP=<gzip>] -P man_page.cmake

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "man_page: ${PROGRAM} --help failed")
endif()

# Text for roff: backslashes and hyphen-minus signs escaped, no line beginning with a control
# character.
function(roff_text text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  if(text MATCHES "^[.']")
    set(text "\\&${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The options: a line "  -x, --name VALUE   what it does", the names bold, the value italic.
set(options "")
string(REPLACE ";" "\\;" help "${help}")
string(REPLACE "\n" ";" lines "${help}")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^  (-[^ ,]*(, -[^ ,]*)*)( ([A-Z][A-Z0-9:/_=|-]*))? +(.*)$")
    continue()
  endif()
  set(names "${CMAKE_MATCH_1}")
  set(value "${CMAKE_MATCH_4}")
  set(what "${CMAKE_MATCH_5}")
  string(REPLACE ", " ";" names "${names}")
  set(tag "")
  foreach(name IN LISTS names)
    roff_text("${name}" name)
    if(NOT tag STREQUAL "")
      string(APPEND tag ", ")
    endif()
    string(APPEND tag "\\fB${name}\\fR")
  endforeach()
  if(NOT value STREQUAL "")
    roff_text("${value}" value)
    string(APPEND tag " \\fI${value}\\fR")
  endif()
  roff_text("${what}" what)
  string(APPEND options ".TP\n${tag}\n${what}\n")
endforeach()
if(options STREQUAL "")
  message(FATAL_ERROR "man_page: ${PROGRAM} --help lists no options")
endif()

file(READ ${TEMPLATE} page)
string(REPLACE "@OPTIONS@\n" "${options}" page "${page}")
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
file(WRITE ${OUTPUT}.new "${page}")
if(GZIP)
  # -n leaves the name and time out of the file, so that the same page makes the same bytes.
  execute_process(COMMAND ${GZIP} -9nc ${OUTPUT}.new OUTPUT_FILE ${OUTPUT}.gz RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "man_page: ${GZIP} failed")
  endif()
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
