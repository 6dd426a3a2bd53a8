# What the two mingw-w64 toolchain files share. They set QUILLMERE_MINGW_TRIPLE
# and CMAKE_SYSTEM_PROCESSOR, then include this.
set(CMAKE_SYSTEM_NAME Windows)

# Debian's mingw-w64 compilers come in two thread models. Only the POSIX one
# has std::mutex and std::condition_variable, which GoogleTest needs.
set(CMAKE_C_COMPILER ${QUILLMERE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLMERE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLMERE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUILLMERE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The program is one file that runs on any Windows: the GCC runtime, libstdc++
# and winpthread go into the executable instead of DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Header-only packages the build machine has, usable for any target.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/host-packages/nlohmann_json)
