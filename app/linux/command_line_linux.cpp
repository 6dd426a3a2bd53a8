#include "app/winmain.h"

// main has read the command line before Qt came up, to print what it asks
// for to the terminal without a display.
std::optional<int> TakeCommandLine() { return std::nullopt; }
