# Formats one fixture and compares: standard output with <case>.expected, standard error with
# <case>.notes (or nothing); then the expected text must pass --check unchanged.
#   -DFMT=<marlun-fmt> -DCASE=<folder>/<case>.mrl [-DRUNNER=<a|b>]
# RUNNER runs marlun-fmt through an emulator, its parts separated by "|".
string(REPLACE "|" ";" RUNNER "${RUNNER}")
get_filename_component(folder "${CASE}" DIRECTORY)
get_filename_component(name "${CASE}" NAME)
string(REGEX REPLACE "\\.mrl$" "" base "${CASE}")
string(RANDOM LENGTH 12 tag)
set(out "${CMAKE_CURRENT_BINARY_DIR}/fmt-${tag}.out")
set(err "${CMAKE_CURRENT_BINARY_DIR}/fmt-${tag}.err")
execute_process(COMMAND ${RUNNER} "${FMT}" "${name}" WORKING_DIRECTORY "${folder}"
  OUTPUT_FILE "${out}" ERROR_FILE "${err}" RESULT_VARIABLE code TIMEOUT 60)
set(failures "")
if(NOT code EQUAL 0)
  string(APPEND failures "exit code ${code}\n")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${base}.expected" "${out}"
  RESULT_VARIABLE differs)
if(differs)
  execute_process(COMMAND diff -a "${base}.expected" "${out}")
  string(APPEND failures "formatted text differs from ${base}.expected\n")
endif()
set(notes "${base}.notes")
if(NOT EXISTS "${notes}")
  set(notes /dev/null)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${notes}" "${err}"
  RESULT_VARIABLE differs)
if(differs)
  execute_process(COMMAND diff -a "${notes}" "${err}")
  string(APPEND failures "notes differ from ${notes}\n")
endif()
execute_process(COMMAND ${RUNNER} "${FMT}" --check - INPUT_FILE "${base}.expected"
  OUTPUT_VARIABLE diff ERROR_QUIET RESULT_VARIABLE code TIMEOUT 60)
if(NOT code EQUAL 0)
  string(APPEND failures "formatting the expected text again changes it:\n${diff}")
endif()
file(REMOVE "${out}" "${err}")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
