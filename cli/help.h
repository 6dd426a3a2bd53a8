#pragma once

#include <string>

namespace cli {

// The --help text, including how this system numbers its ports.
std::string HelpText();

// This system's own paragraphs of it: how its ports are found and numbered,
// and what "in used" rests on. One file per system provides them.
std::string SystemHelp();

// This system's own lines within the options' descriptions, each whole lines
// ending in '\n': what one system has, the other's text must not speak of.
struct SystemOptionLines {
  std::string passive;       // the --passive entry; empty where there is none
  std::string jsonDevice;    // what a port's "device" carries, in the --json entry
  std::string matchWhere;    // where --match looks, in its entry
  std::string watchExample;  // a port coming and going, in the --watch entry
};
SystemOptionLines SystemOptions();

// How Find is asked for here: "[--find [--passive]]" where a passive probe
// exists, "[--find]" where it does not.
std::string SystemFindOptions();

// The same for --wait-free, which tries its port as Find does:
// "[--passive] [--port-timeout SECONDS]" where a passive probe exists.
std::string SystemWaitFreeOptions();

}  // namespace cli
