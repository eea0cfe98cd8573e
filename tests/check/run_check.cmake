# Runs marlun-check on one script and compares its errors and warnings with what the script
# expects. A seeded script starts with "# expect: CODE LINE[, CODE LINE...]" and must give exactly
# those; a script without that line must give none. Notes are not compared.
#   cmake -DCHECK=<marlun-check> -DSCRIPT=<file.mrl> [-DRUNNER=<a|b>] -P run_check.cmake
# RUNNER runs marlun-check through an emulator, its parts separated by "|".
string(REPLACE "|" ";" RUNNER "${RUNNER}")
execute_process(COMMAND ${RUNNER} ${CHECK} ${SCRIPT} OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE code)
file(STRINGS ${SCRIPT} first LIMIT_COUNT 1)
set(expected "")
if(first MATCHES "^# expect: (.*)$")
  string(REPLACE "," ";" items "${CMAKE_MATCH_1}")
  foreach(item ${items})
    string(STRIP "${item}" item)
    list(APPEND expected "${item}")
  endforeach()
endif()
set(got "")
# Messages may hold list separators and brackets; neither matters here.
string(REPLACE ";" "," text "${out}")
string(REPLACE "[" "<" text "${text}")
string(REPLACE "]" ">" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
foreach(line ${lines})
  if(line MATCHES "^.*:([0-9]+):[0-9]+: (error|warning): .*<(M[0-9]+)>$")
    list(APPEND got "${CMAKE_MATCH_3} ${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT expected)
list(SORT got)
if(NOT "${expected}" STREQUAL "${got}")
  message(FATAL_ERROR "expected [${expected}] but got [${got}]\n${out}${err}")
endif()
if(expected STREQUAL "" AND NOT code EQUAL 0)
  message(FATAL_ERROR "exit code ${code} on a clean script\n${out}${err}")
endif()
if(NOT expected STREQUAL "" AND NOT code EQUAL 1)
  message(FATAL_ERROR "exit code ${code} where findings were expected\n${out}${err}")
endif()
