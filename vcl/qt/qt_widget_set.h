#pragma once

#include <string>

namespace vcl::qt {

// Qt ends the process with an abort and its plugin messages when it finds no
// display to open a window on. Once this is set, the program says `line`
// instead, alone on standard error, and ends with exit code 1, as a start-up
// that failed; what Qt said on the way there is dropped.
void SetNoDisplayMessage(std::string line);

}  // namespace vcl::qt
