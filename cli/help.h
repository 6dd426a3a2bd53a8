#pragma once

#include <string>

namespace cli {

// The --help text, including how this system numbers its ports.
std::string HelpText();

// This system's own paragraphs of it: how its ports are found and numbered,
// and what "in used" rests on. One file per system provides them.
std::string SystemHelp();

// How Find is asked for here: "[--find [--passive]]" where a passive probe
// exists, "[--find]" where it does not.
std::string SystemFindOptions();

}  // namespace cli
