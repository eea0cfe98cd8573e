# The Windows release: a zip of the executables, the examples, README.txt (how to run a script)
# and the manual pages as HTML in doc/, in one folder named after the package.
#   cmake --build build-win --target package      ->  build-win/marlun-<version>-win64.zip
set(MARLUN_WINDOWS_EXECUTABLES marlun marlun-check marlun-fmt marlun-repl marlun-lsp marlun-dap)

# The manual pages, rendered as HTML by mandoc (Debian package mandoc) on the build machine.
find_program(MARLUN_MANDOC mandoc)
file(GLOB marlun_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
set(marlun_man_html)
if(MARLUN_MANDOC)
  foreach(page ${marlun_man_pages})
    get_filename_component(name ${page} NAME_WE)
    set(html ${PROJECT_BINARY_DIR}/doc/${name}.html)
    add_custom_command(OUTPUT ${html}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
      COMMAND ${MARLUN_MANDOC} -T html ${page} > ${html}
      DEPENDS ${page}
      COMMENT "Rendering ${name}(1) as HTML")
    list(APPEND marlun_man_html ${html})
  endforeach()
  add_custom_target(marlun_man_html ALL DEPENDS ${marlun_man_html})
else()
  message(WARNING "mandoc not found: the zip is packed without the manual pages (Debian: mandoc)")
endif()

# Notepad before Windows 10 shows a text with line feeds alone as one line.
file(READ ${CMAKE_CURRENT_LIST_DIR}/windows-readme.txt marlun_readme)
string(REPLACE "\n" "\r\n" marlun_readme "${marlun_readme}")
file(WRITE ${PROJECT_BINARY_DIR}/README.txt "${marlun_readme}")

# The VS Code extension as marlun-vscode.vsix, with marlun-lsp.exe (and marlun-dap.exe, where the
# build has it) packed in its bin folder (cmake/vsix.cmake). It needs the extension's packages,
# which npm ci in editors/vscode installs from the lockfile.
function(marlun_windows_vsix)
  set(vscode ${PROJECT_SOURCE_DIR}/editors/vscode)
  if(NOT TARGET marlun-lsp)
    return()
  endif()
  if(NOT EXISTS ${vscode}/node_modules)
    message(WARNING "${vscode}/node_modules is missing: the zip is packed without the VS Code "
                    "extension (run npm ci in editors/vscode)")
    return()
  endif()
  set(binaries $<TARGET_FILE:marlun-lsp>)
  set(depends marlun-lsp)
  if(TARGET marlun-dap)
    list(APPEND binaries $<TARGET_FILE:marlun-dap>)
    list(APPEND depends marlun-dap)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${vscode}/syntaxes/*)
  set(vsix ${PROJECT_BINARY_DIR}/marlun-vscode.vsix)
  list(JOIN binaries "|" binaries) # one argument; vsix.cmake splits it
  add_custom_command(OUTPUT ${vsix}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${vscode} -DOUT=${vsix} -DSTAGE=${PROJECT_BINARY_DIR}/vsix
            "-DBINARIES=${binaries}" -DPLATFORM=win32-x64
            -P ${PROJECT_SOURCE_DIR}/cmake/vsix.cmake
    DEPENDS ${depends} ${sources} ${vscode}/package.json ${vscode}/package-lock.json
            ${vscode}/extension.js ${vscode}/language-configuration.json
            ${PROJECT_SOURCE_DIR}/cmake/vsix.cmake
    COMMENT "Packing the VS Code extension with marlun-lsp.exe"
    VERBATIM)
  add_custom_target(marlun_vsix ALL DEPENDS ${vsix})
  install(FILES ${vsix} DESTINATION .)
endfunction()

# Set up once the whole tree has been read, so that every tool the build has is known.
function(marlun_windows_package)
  foreach(name ${MARLUN_WINDOWS_EXECUTABLES})
    if(TARGET ${name})
      install(TARGETS ${name} RUNTIME DESTINATION .)
    endif()
  endforeach()
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
  marlun_windows_vsix()
  if(marlun_man_html)
    install(FILES ${marlun_man_html} DESTINATION doc)
  endif()
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION examples
          FILES_MATCHING PATTERN "*.mrl")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME marlun)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL marlun_windows_package)
