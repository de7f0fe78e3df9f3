# Writes the manual page: the template with the stock profile list that the
# tool prints in its usage text, so that the page names the same profiles
# with the same numbers as the tool it was built with.
#   cmake -DTOOL=<reelknit> -DTEMPLATE=<reelknit.1.in> -DOUTPUT=<reelknit.1> -DRK_VERSION=<version>
#         -P man_page.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${TOOL}
  OUTPUT_VARIABLE usage RESULT_VARIABLE status ERROR_VARIABLE errors)
# The usage text ends the run with status 255.
if(NOT status EQUAL 255)
  message(FATAL_ERROR "${TOOL} printed no usage text (status ${status}): ${errors}")
endif()

string(REGEX MATCHALL "\t[0-9]+\\. [^\n]*" lines "${usage}")
if(NOT lines)
  message(FATAL_ERROR "no stock profiles in the usage text of ${TOOL}")
endif()
set(RK_PROFILE_LIST "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^\t([0-9]+)\\. (.*)$" "\\1" number "${line}")
  string(REGEX REPLACE "^\t([0-9]+)\\. (.*)$" "\\2" name "${line}")
  # roff: a backslash is written \e, a hyphen \-; a line must not begin
  # with a control character.
  string(REPLACE "\\" "\\e" name "${name}")
  string(REPLACE "-" "\\-" name "${name}")
  string(APPEND RK_PROFILE_LIST ".TP\n.B ${number}\n\\&${name}\n")
endforeach()
string(STRIP "${RK_PROFILE_LIST}" RK_PROFILE_LIST)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
