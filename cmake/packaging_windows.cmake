# What ships for Windows: the window and the command line in one zip, with a
# short README for users and the licence, made by CPack (`cmake --workflow
# --preset windows-zip`, which configures the mingw32 build, builds the two
# programs and packs them). The project's README.md is for its developers and
# stays with the source. Both texts get CR LF line ends, which every Windows
# editor shows as lines (Notepad before Windows 10 shows LF alone as nothing).
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows-readme.txt
               ${PROJECT_BINARY_DIR}/zip/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/zip/LICENSE.txt @ONLY
               NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/zip/README.txt ${PROJECT_BINARY_DIR}/zip/LICENSE.txt
        DESTINATION .)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(quillmere_platform win32)
else()
  set(quillmere_platform win64)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Quillmere)
set(CPACK_PACKAGE_VENDOR Quillmere)
set(CPACK_PACKAGE_FILE_NAME Quillmere-${PROJECT_VERSION}-${quillmere_platform})
# One folder in the zip, named as the zip, so that unpacking it puts nothing
# loose beside whatever else is there.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
