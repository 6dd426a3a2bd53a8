// The COM links that cmake/wine-run.sh makes for the Wine tests, as
// tests/support/windows/wine_tests.cmake asks it to. None leads to a real serial port.
#pragma once

#include <array>

namespace testing_support {

// Pseudo-terminals that no one holds.
inline constexpr std::array<const char*, 4> kIdlePorts = {"COM1", "COM3", "COM10", "COM255"};
// A link to a path that does not exist.
inline constexpr const char* kPortLinkedToNothing = "COM200";
// A link to a device that opens but is no serial port (/dev/null): something
// else standing where a port should be.
inline constexpr const char* kPortOnAnotherDevice = "COM7";
// Only in the tests that ask for it: a link to a node that refuses every
// open with "access denied", as Windows refuses a port that another program
// holds.
inline constexpr const char* kRefusedPort = "COM5";
// No link at all. High enough that Wine has made no device of its own for it
// either: it numbers the machine's serial devices from COM1 up.
inline constexpr const char* kPortWithoutLink = "COM254";

}  // namespace testing_support
