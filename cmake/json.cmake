# The JSON library, nlohmann/json: header-only, so one target of its include folder serves every
# build. A native build takes the installed package (Debian: nlohmann-json3-dev). A cross build
# must not see the build machine's system headers, so it gets a folder of its own that holds
# only the library (a link to the installed headers, or a copy where links cannot be made),
# found in MARLUN_JSON_INCLUDE_DIR or the build machine's usual places.
# Sets MARLUN_JSON_HINT: how to get the library, for messages when it is missing.
if(CMAKE_CROSSCOMPILING)
  set(MARLUN_JSON_HINT "install nlohmann/json 3 on the build machine (Debian: nlohmann-json3-dev) or give its include folder as MARLUN_JSON_INCLUDE_DIR")
else()
  set(MARLUN_JSON_HINT "Debian: nlohmann-json3-dev")
endif()

if(NOT CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3 QUIET)
  return()
endif()
if(EMSCRIPTEN)
  return() # the playground builds no tool that writes JSON
endif()

find_path(MARLUN_JSON_INCLUDE_DIR nlohmann/json.hpp
  PATHS /usr/include /usr/local/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "the include folder that holds nlohmann/json.hpp (version 3), for a cross build")
if(NOT MARLUN_JSON_INCLUDE_DIR)
  return()
endif()
# The version is set in json.hpp, or from 3.11 on in a header of its own.
set(marlun_json_major "")
foreach(header json.hpp detail/abi_macros.hpp)
  if(EXISTS ${MARLUN_JSON_INCLUDE_DIR}/nlohmann/${header})
    file(STRINGS ${MARLUN_JSON_INCLUDE_DIR}/nlohmann/${header} marlun_json_line
      REGEX "^#define NLOHMANN_JSON_VERSION_MAJOR [0-9]+")
    string(APPEND marlun_json_major "${marlun_json_line}")
  endif()
endforeach()
if(NOT marlun_json_major MATCHES "MAJOR 3( |$)")
  message(WARNING "${MARLUN_JSON_INCLUDE_DIR}/nlohmann/json.hpp is not version 3: left unused")
  return()
endif()
set(marlun_json_only ${CMAKE_BINARY_DIR}/json-only)
file(REMOVE_RECURSE ${marlun_json_only})
file(MAKE_DIRECTORY ${marlun_json_only})
file(CREATE_LINK ${MARLUN_JSON_INCLUDE_DIR}/nlohmann ${marlun_json_only}/nlohmann
     SYMBOLIC COPY_ON_ERROR)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${marlun_json_only})
