#pragma once

#include <string>

namespace cli {

// The --help text, including how this system numbers its ports.
std::string HelpText();

}  // namespace cli
