# Installation and the Debian package. The rules are set up once the whole source tree has been
# read, so that every tool's executable is known whatever order the folders are added in.
#
#   bin/                          marlun and each tool that is built
#   share/man/man1/               one page per installed executable, compressed
#   share/doc/marlun/copyright, changelog.gz   as a Debian package has them
#   share/doc/marlun/             README.md, CONTRIBUTING.md, docs/ and examples/
#   share/vim/vimfiles/           syntax, filetype detection, indentation, compiler (on Debian's
#                                 runtime path when installed under /usr)
#   share/marlun/editors/vscode/  the VS Code extension folder, to copy or link into
#                                 ~/.vscode/extensions
#   share/marlun/editors/marlun-VERSION.vsix   the extension packed with its dependency, for
#                                 code --install-extension (when vsce was there to pack it)
include(GNUInstallDirs)

set(MARLUN_EXECUTABLES marlun marlun-check marlun-fmt marlun-repl marlun-lsp marlun-dap)

# Man pages and the changelog are installed compressed, the man pages naming the files of the
# prefix installed into (tools/install_helpers.cmake).
find_program(MARLUN_GZIP gzip)
if(NOT MARLUN_GZIP)
  message(WARNING "gzip not found: man pages and the changelog are installed uncompressed")
endif()

function(marlun_install_and_package)
  install(CODE "
    set(MARLUN_GZIP \"${MARLUN_GZIP}\")
    set(MARLUN_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
    set(MARLUN_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
    set(MARLUN_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
    set(MARLUN_SCRATCH \"${PROJECT_BINARY_DIR}/man-installed\")
    include(\"${PROJECT_SOURCE_DIR}/tools/install_helpers.cmake\")")
  set(installed)
  foreach(name ${MARLUN_EXECUTABLES})
    if(TARGET ${name})
      install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
      list(APPEND installed ${name})
      if(EXISTS ${PROJECT_SOURCE_DIR}/man/${name}.1)
        install(CODE "marlun_install_man_page(\"${PROJECT_SOURCE_DIR}/man/${name}.1\")")
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY MARLUN_INSTALLED_EXECUTABLES "${installed}")

  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CONTRIBUTING.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The copyright file and the changelog that a Debian package has in its documentation folder.
  configure_file(${PROJECT_SOURCE_DIR}/tools/debian/changelog.in
                 ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(CODE "marlun_install_compressed(\"${PROJECT_BINARY_DIR}/debian/changelog\"
                \"${CMAKE_INSTALL_DOCDIR}/changelog.gz\")")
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
  if(MARLUN_VSIX)
    # Built by the target vsix (editors/CMakeLists.txt), when vsce is installed.
    install(FILES ${MARLUN_VSIX} DESTINATION ${CMAKE_INSTALL_DATADIR}/marlun/editors OPTIONAL)
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME marlun)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_CONTACT "marlun developers <marlun@example.org>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interpreter for the marlun line-oriented script language")
  # Lines of at most 80 characters, as Debian asks of a package's description.
  string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "marlun runs scripts of a small line-oriented language with numbers,\n"
    "texts, lists and dictionaries, functions, and console input and output.\n"
    "The package holds the interpreter, its tools, their man pages, examples,\n"
    "and editor files for Vim and VS Code.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION interpreters)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # dependencies from the linked libraries
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL marlun_install_and_package)
