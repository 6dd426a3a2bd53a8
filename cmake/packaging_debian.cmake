# The Debian package: `cpack -G DEB` in a build tree makes
# quillmere_<version>_<arch>.deb with both programs, the desktop entry, the
# icon in the hicolor sizes, the man pages, bash completion, the copyright
# and the changelog. Dependencies are computed from the binaries by
# dpkg-shlibdeps, never listed by hand.

# What Debian requires of the documentation: man pages and the changelog
# compressed with gzip -9n, so that the package is the same however often it
# is built.
set(quillmere_compressed)
foreach(source IN ITEMS docs/man/quillmere.1 docs/man/quillmere-cli.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  set(compressed ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/${source} > ${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND quillmere_compressed ${compressed})
endforeach()
add_custom_target(quillmere_compressed_docs ALL DEPENDS ${quillmere_compressed})

install(FILES ${PROJECT_BINARY_DIR}/packaging/quillmere.1.gz
              ${PROJECT_BINARY_DIR}/packaging/quillmere-cli.1.gz
        DESTINATION share/man/man1)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION share/doc/quillmere)
install(FILES packaging/copyright DESTINATION share/doc/quillmere)
install(FILES packaging/quillmere-cli.bash-completion
        DESTINATION share/bash-completion/completions RENAME quillmere-cli)
install(FILES packaging/quillmere.bash-completion
        DESTINATION share/bash-completion/completions RENAME quillmere)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quillmere developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
    "The Quillmere developers <quillmere@users.noreply.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's font, whose widths the layout is measured for; a font is no
# library, so dpkg-shlibdeps cannot find it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation2)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list serial ports and find which are free")
# The synopsis comes from the summary; CPack indents these lines and writes
# the empty one as Debian's " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quillmere lists the serial (COM) ports the system has registered, each
under a COM number that stays the same across runs and re-plugging, and
tells which of them can be opened exclusively right now. For a port in
use it tells who holds it: another program's open descriptor, flock,
exclusive mode or UUCP lock file.

The package holds the window (quillmere) and the command line
(quillmere-cli), which can also watch ports come and go and wait for a
given USB device.")
include(CPack)

# Checked in an optimised build, as it ships.
if(QUILLMERE_BUILD_TESTS AND CMAKE_BUILD_TYPE MATCHES "^Rel")
  add_test(NAME debian_package COMMAND ${PROJECT_SOURCE_DIR}/cmake/check-deb.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(debian_package PROPERTIES LABELS package TIMEOUT 600)
endif()
