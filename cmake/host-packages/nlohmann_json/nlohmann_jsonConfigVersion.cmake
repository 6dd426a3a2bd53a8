# The build machine's own version check. Upstream left the 32/64-bit test out
# of it on purpose (the library is header-only), so it answers for any target.
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake
        OPTIONAL RESULT_VARIABLE _quillmere_json_version_file)
if(NOT _quillmere_json_version_file)
  set(PACKAGE_VERSION_UNSUITABLE TRUE)
endif()
unset(_quillmere_json_version_file)
