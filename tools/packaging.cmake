# Installation and the Debian package. The rules are set up once the whole source tree has been
# read, so that every tool's executable is known whatever order the folders are added in.
#
#   bin/                          marlun and each tool that is built
#   share/man/man1/               one page per installed executable
#   share/doc/marlun/             README.md, CONTRIBUTING.md, docs/ and examples/
#   share/vim/vimfiles/           syntax, filetype detection, indentation, compiler (on Debian's
#                                 runtime path when installed under /usr)
#   share/marlun/editors/vscode/  the VS Code extension folder, to copy or link into
#                                 ~/.vscode/extensions
include(GNUInstallDirs)

set(MARLUN_EXECUTABLES marlun marlun-check marlun-fmt marlun-repl marlun-lsp marlun-dap)

function(marlun_install_and_package)
  set(installed)
  foreach(name ${MARLUN_EXECUTABLES})
    if(TARGET ${name})
      install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
      list(APPEND installed ${name})
      if(EXISTS ${PROJECT_SOURCE_DIR}/man/${name}.1)
        install(FILES ${PROJECT_SOURCE_DIR}/man/${name}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY MARLUN_INSTALLED_EXECUTABLES "${installed}")

  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CONTRIBUTING.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
          FILES_MATCHING PATTERN "*.md")
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
          FILES_MATCHING PATTERN "*.mrl")
  if(EXISTS ${PROJECT_SOURCE_DIR}/editors/vim)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/editors/vim/
            DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/vimfiles
            FILES_MATCHING PATTERN "*.vim" PATTERN "tests" EXCLUDE)
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/editors/vscode)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/editors/vscode/
            DESTINATION ${CMAKE_INSTALL_DATADIR}/marlun/editors/vscode
            PATTERN "tests" EXCLUDE PATTERN "node_modules" EXCLUDE
            PATTERN ".*" EXCLUDE)
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME marlun)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_CONTACT "marlun developers <marlun@localhost>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interpreter for the marlun line-oriented script language")
  set(CPACK_PACKAGE_DESCRIPTION "marlun runs scripts of a small line-oriented language with numbers, texts, lists and dictionaries, functions, and console input and output. The package holds the interpreter, its tools, their man pages, examples, and editor files for Vim and VS Code.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION interpreters)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # dependencies from the linked libraries
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL marlun_install_and_package)
