# 32-bit Windows, the build that ships.
set(QUILLMERE_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# No emulator: Wine on the build machines runs 64-bit programs only, so the
# tests of this build are compiled but not run.
