cmake_minimum_required(VERSION 3.20)
# Builds the Debian package and checks what it would install, without installing it:
#   -DBUILD=<build dir> -DOUT=<scratch dir> -DDPKG_DEB=<dpkg-deb>
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND cpack --config "${BUILD}/CPackConfig.cmake" -B "${OUT}"
  WORKING_DIRECTORY "${BUILD}" RESULT_VARIABLE code OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(code)
  message(FATAL_ERROR "cpack failed:\n${log}")
endif()
file(GLOB packages "${OUT}/*.deb")
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one package in ${OUT}, found: ${packages}")
endif()
execute_process(COMMAND "${DPKG_DEB}" --contents ${packages} OUTPUT_VARIABLE contents
  RESULT_VARIABLE code)
execute_process(COMMAND "${DPKG_DEB}" --field ${packages} Package Version Depends
  OUTPUT_VARIABLE fields RESULT_VARIABLE code2)
if(code OR code2)
  message(FATAL_ERROR "dpkg-deb cannot read ${packages}")
endif()
foreach(path ./usr/bin/marlun ./usr/share/man/man1/marlun.1.gz ./usr/share/doc/marlun/examples/tour.mrl
             ./usr/share/doc/marlun/copyright ./usr/share/doc/marlun/changelog.gz)
  string(FIND "${contents}" " ${path}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package lacks ${path}:\n${contents}")
  endif()
endforeach()
if(NOT fields MATCHES "Package: marlun\n")
  message(FATAL_ERROR "unexpected control fields:\n${fields}")
endif()
file(REMOVE_RECURSE "${OUT}")
