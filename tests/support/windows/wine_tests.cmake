# The wiring every Windows test program shares: the fixtures' headers, the
# pseudo-terminals that stand in for serial ports, the other program that
# holds a port, and quillmere_add_wine_test, which runs a test program under
# Wine in a throwaway prefix of its own (cmake/wine-run.sh).

add_library(windows_test_support INTERFACE)
target_include_directories(windows_test_support INTERFACE ${CMAKE_CURRENT_LIST_DIR})

find_package(nlohmann_json 3 REQUIRED)

# The other program that holds a port while a test looks for its holders.
add_executable(hold_port ${CMAKE_CURRENT_LIST_DIR}/hold_port.cpp)
target_link_libraries(hold_port PRIVATE quillmere_warnings)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  return()
endif()

# Pseudo-terminals stand in for serial ports. The helper that makes them runs
# on the build machine, so the build machine's compiler builds it.
find_program(QUILLMERE_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
set(QUILLMERE_PTY_LINKS ${CMAKE_BINARY_DIR}/tests/pty-links)
add_custom_command(
  OUTPUT ${QUILLMERE_PTY_LINKS}
  COMMAND ${QUILLMERE_HOST_CXX} -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror
          -o ${QUILLMERE_PTY_LINKS} ${CMAKE_CURRENT_LIST_DIR}/pty_links.cpp
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/pty_links.cpp
  COMMENT "Building pty-links for the build machine")
add_custom_target(pty_links ALL DEPENDS ${QUILLMERE_PTY_LINKS})

# The ports the Wine tests find: COM1, COM3, COM10 and COM255 are idle
# pseudo-terminals, COM200 is a link to nothing, COM7 a link to a device that
# is no serial port. The tests name the same numbers (serial_ports.h).
set(QUILLMERE_WINE_PORTS --pty-links ${QUILLMERE_PTY_LINKS} --pty-com 1 --pty-com 3 --pty-com 10
                         --pty-com 255 --absent-com 200 --char-com 7)

# quillmere_add_wine_test(<name> SOURCES <file>... LIBRARIES <lib>...
#                         [ENVIRONMENT <VAR=value>...] [MORE_PORTS <wine-run.sh option>...])
function(quillmere_add_wine_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;ENVIRONMENT;MORE_PORTS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} windows_test_support test_support
                                        quillmere_warnings GTest::gtest GTest::gtest_main)
  add_dependencies(${name} pty_links hold_port)
  add_test(NAME ${name} COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${QUILLMERE_WINE_PORTS}
                                 ${ARG_MORE_PORTS} -- $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS "wine" ENVIRONMENT "${ARG_ENVIRONMENT}" TIMEOUT 300)
endfunction()
