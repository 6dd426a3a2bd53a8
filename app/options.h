// The window program's command line: the same words on every system.
#pragma once

#include <string>
#include <vector>

struct WindowOptions {
  bool help = false;
  bool version = false;
  bool watch = false;
  std::string error;  // a usage error, for people; empty when the words were understood
};

// Reads the arguments after the program's name.
WindowOptions ReadWindowOptions(const std::vector<std::string>& arguments);

// What --help prints; ends in a line end.
std::string WindowHelpText();
// The help as a box shows it: the box wraps its text to its own width, so
// each paragraph, and each option's entry, is one line of it, the
// terminal's line breaks and indents taken out; the usage lines stay.
std::string WindowHelpBoxText();
// What follows a usage error; ends in a line end.
std::string WindowUsageText();

// A usage error's exit status, as quillmere-cli's.
constexpr int kWindowUsageError = 64;
