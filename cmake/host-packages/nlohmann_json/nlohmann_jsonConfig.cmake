# nlohmann/json for cross builds. The library is header-only, so the build
# machine's copy serves any target; but its own package file puts the whole of
# /usr/include on the include path, where the build machine's C library headers
# would shadow the target's. This one exposes the nlohmann/ folder alone.
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  set(nlohmann_json_FOUND FALSE)
  set(nlohmann_json_NOT_FOUND_MESSAGE "/usr/include/nlohmann/json.hpp is missing (nlohmann-json3-dev)")
  return()
endif()

if(NOT TARGET nlohmann_json::nlohmann_json)
  set(_quillmere_json_include ${CMAKE_BINARY_DIR}/host-include)
  file(MAKE_DIRECTORY ${_quillmere_json_include})
  file(CREATE_LINK /usr/include/nlohmann ${_quillmere_json_include}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_quillmere_json_include})
  unset(_quillmere_json_include)
endif()
