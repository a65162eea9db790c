# nlohmann-json for the cross build: Debian's header-only copy, used in
# place. Its own package file would put all of /usr/include, the build
# machine's C library headers too, on the Windows compiler's path; this one
# shows the compiler the nlohmann folder alone, through a link in the build
# folder.
set(nlohmann_json_VERSION 3.11.2)
set(_vexlo_json_root ${CMAKE_BINARY_DIR}/nlohmann_json_include)
if(NOT EXISTS ${_vexlo_json_root}/nlohmann/json.hpp)
  if(NOT EXISTS /usr/include/nlohmann/json.hpp)
    set(nlohmann_json_FOUND FALSE)
    return()
  endif()
  file(MAKE_DIRECTORY ${_vexlo_json_root})
  file(CREATE_LINK /usr/include/nlohmann ${_vexlo_json_root}/nlohmann SYMBOLIC)
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_vexlo_json_root})
endif()
