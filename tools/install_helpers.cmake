# Helpers that installing runs (included by an install(CODE) rule of tools/packaging.cmake), for
# files that depend on the prefix installed into: cpack and cmake --install --prefix choose it
# only then. Set before: MARLUN_GZIP (gzip, or empty), MARLUN_DOCDIR, MARLUN_DATADIR and
# MARLUN_MANDIR (relative to the prefix), MARLUN_SCRATCH (a folder of the build).

# Installs source at ${CMAKE_INSTALL_PREFIX}/destination (which ends in .gz), compressed with
# gzip -9n: no file name or time inside, as Debian's policy asks. Without gzip, uncompressed.
function(marlun_install_compressed source destination)
  set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${destination}")
  if(NOT MARLUN_GZIP)
    string(REGEX REPLACE "[.]gz$" "" target "${target}")
  endif()
  get_filename_component(folder "${target}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  message(STATUS "Installing: ${target}")
  if(MARLUN_GZIP)
    execute_process(COMMAND "${MARLUN_GZIP}" -9nc "${source}" OUTPUT_FILE "${target}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip failed on ${source}")
    endif()
  else()
    configure_file("${source}" "${target}" COPYONLY)
  endif()
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# A man page: the pages name installed files where a package under /usr has them; those paths
# move under the prefix installed into.
function(marlun_install_man_page source)
  get_filename_component(name "${source}" NAME)
  file(READ "${source}" page)
  string(REPLACE "/usr/share/doc/marlun" "${CMAKE_INSTALL_PREFIX}/${MARLUN_DOCDIR}" page "${page}")
  string(REPLACE "/usr/share/marlun" "${CMAKE_INSTALL_PREFIX}/${MARLUN_DATADIR}/marlun" page
         "${page}")
  set(configured "${MARLUN_SCRATCH}/${name}")
  file(WRITE "${configured}" "${page}")
  marlun_install_compressed("${configured}" "${MARLUN_MANDIR}/man1/${name}.gz")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
