# The packed VS Code extension holds what VS Code needs to run it, its dependency included, and
# carries the project's version:   -DVSIX=<file.vsix> -DVERSION=<project version>
if(NOT EXISTS "${VSIX}")
  message(FATAL_ERROR "${VSIX} was not built")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf "${VSIX}" OUTPUT_VARIABLE listing
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${VSIX} is no zip file")
endif()
foreach(entry extension.vsixmanifest extension/package.json extension/extension.js
        extension/syntaxes/marlun.tmLanguage.json extension/language-configuration.json
        extension/node_modules/vscode-languageclient/package.json
        extension/node_modules/vscode-languageclient/node.js)
  string(FIND "${listing}" "${entry}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${VSIX} lacks ${entry}")
  endif()
endforeach()
if(listing MATCHES "extension/tests/|node_modules/@vscode/vsce|node_modules/vscode-tmgrammar-test")
  message(FATAL_ERROR "${VSIX} holds tests or tools that only building needs")
endif()
string(RANDOM LENGTH 8 tag)
set(scratch "${CMAKE_CURRENT_BINARY_DIR}/vsix-${tag}")
file(MAKE_DIRECTORY "${scratch}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${VSIX}" extension.vsixmanifest
  WORKING_DIRECTORY "${scratch}")
file(READ "${scratch}/extension.vsixmanifest" manifest)
file(REMOVE_RECURSE "${scratch}")
if(NOT manifest MATCHES "<Identity [^>]*Version=\"${VERSION}\"")
  message(FATAL_ERROR "the extension's version is not ${VERSION} (CMakeLists.txt): set it in "
                      "editors/vscode/package.json")
endif()
