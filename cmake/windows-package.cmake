# The Windows release: a zip of the executables, the examples and README.txt (how to run a
# script), in one folder named after the package.
#   cmake --build build-win --target package      ->  build-win/marlun-<version>-win64.zip
set(MARLUN_WINDOWS_EXECUTABLES marlun marlun-check marlun-fmt marlun-repl marlun-lsp)

# Notepad before Windows 10 shows a text with line feeds alone as one line.
file(READ ${CMAKE_CURRENT_LIST_DIR}/windows-readme.txt marlun_readme)
string(REPLACE "\n" "\r\n" marlun_readme "${marlun_readme}")
file(WRITE ${PROJECT_BINARY_DIR}/README.txt "${marlun_readme}")

# Set up once the whole tree has been read, so that every tool the build has is known.
function(marlun_windows_package)
  foreach(name ${MARLUN_WINDOWS_EXECUTABLES})
    if(TARGET ${name})
      install(TARGETS ${name} RUNTIME DESTINATION .)
    endif()
  endforeach()
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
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
