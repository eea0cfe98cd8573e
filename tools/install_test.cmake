cmake_minimum_required(VERSION 3.20)
# Installs the build into a fresh prefix and runs what was installed:
#   -DBUILD=<build dir> -DPREFIX=<empty dir to install into> -DSOURCE=<source tree>
# Every installed executable needs its man page; the installed marlun runs the installed tour
# with the tour's scripted input; the editor files land where the README says.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
  RESULT_VARIABLE code OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(code)
  message(FATAL_ERROR "cmake --install failed:\n${log}")
endif()

function(expect_file path)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endfunction()

file(GLOB programs RELATIVE "${PREFIX}/bin" "${PREFIX}/bin/*")
if(NOT "marlun" IN_LIST programs)
  message(FATAL_ERROR "bin/marlun was not installed (bin holds: ${programs})")
endif()
foreach(program ${programs})
  if(NOT EXISTS "${PREFIX}/share/man/man1/${program}.1")
    message(FATAL_ERROR "bin/${program} has no man page: write man/${program}.1")
  endif()
endforeach()
foreach(file README.md docs/reference.md docs/tour/README.md examples/tour.mrl examples/guess.mrl)
  expect_file(share/doc/marlun/${file})
endforeach()
if(EXISTS "${SOURCE}/editors/vim")
  foreach(dir syntax ftdetect indent compiler)
    expect_file(share/vim/vimfiles/${dir}/marlun.vim)
  endforeach()
endif()
if(EXISTS "${SOURCE}/editors/vscode")
  foreach(file package.json language-configuration.json syntaxes/marlun.tmLanguage.json)
    expect_file(share/marlun/editors/vscode/${file})
  endforeach()
  if(EXISTS "${PREFIX}/share/marlun/editors/vscode/tests")
    message(FATAL_ERROR "the grammar tests were installed with the extension")
  endif()
endif()

# The installed interpreter runs an installed example from another directory.
execute_process(COMMAND "${PREFIX}/bin/marlun" "${PREFIX}/share/doc/marlun/examples/tour.mrl"
  WORKING_DIRECTORY "${PREFIX}"
  INPUT_FILE "${SOURCE}/tests/examples/tour.in" OUTPUT_VARIABLE out RESULT_VARIABLE code
  TIMEOUT 60)
file(READ "${SOURCE}/tests/examples/tour.out" expected)
if(NOT code EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "installed marlun on the installed tour: exit code ${code}, output:\n${out}")
endif()
# Each installed tool on the installed examples, which are kept formatted and clean.
file(GLOB examples "${PREFIX}/share/doc/marlun/examples/*.mrl")
function(expect_exit code)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err
    TIMEOUT 60)
  if(NOT got STREQUAL code)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}: exit code ${got}, expected ${code}\n${out}${err}")
  endif()
endfunction()
if("marlun-fmt" IN_LIST programs)
  expect_exit(0 "${PREFIX}/bin/marlun-fmt" --check ${examples})
  expect_exit(2 "${PREFIX}/bin/marlun-fmt" "${PREFIX}/no/such/script.mrl")
endif()
if("marlun-check" IN_LIST programs)
  expect_exit(0 "${PREFIX}/bin/marlun-check" ${examples})
  file(WRITE "${PREFIX}/trap.mrl" "set x = 1\nif x = 1\n    print x\nend\n")
  execute_process(COMMAND "${PREFIX}/bin/marlun-check" "${PREFIX}/trap.mrl"
    OUTPUT_VARIABLE out RESULT_VARIABLE code TIMEOUT 60)
  if(NOT code EQUAL 1 OR NOT out MATCHES "trap.mrl:2:[0-9]+: error: [^\n]*\\[M[0-9]+\\]")
    message(FATAL_ERROR "installed marlun-check on a script with a fault: exit code ${code}:\n${out}")
  endif()
endif()
if("marlun-repl" IN_LIST programs)
  file(WRITE "${PREFIX}/repl.in" "set x = 3\nx * 2\n")
  execute_process(COMMAND "${PREFIX}/bin/marlun-repl" INPUT_FILE "${PREFIX}/repl.in"
    OUTPUT_VARIABLE out RESULT_VARIABLE code TIMEOUT 60)
  if(NOT code EQUAL 0 OR NOT out STREQUAL "6\n")
    message(FATAL_ERROR "installed marlun-repl from a pipe: exit code ${code}, output:\n${out}")
  endif()
  expect_exit(2 "${PREFIX}/bin/marlun-repl" "${PREFIX}/no/such/script.mrl")
endif()

file(REMOVE_RECURSE "${PREFIX}")
