// What quillmere-cli was asked to do, read from its command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/output.h"

namespace cli {

// The longest --timeout, in seconds (about 11.5 days): a wait longer than
// that is one without a timeout, and it keeps every deadline well inside
// what the clocks and the system's waits can count.
inline constexpr long kLongestTimeoutSeconds = 1'000'000;

// The longest --port-timeout, in seconds: an open that has not answered in
// ten minutes will not, and a pass must end.
inline constexpr long kLongestPortTimeoutSeconds = 600;

// How many ports a pass of quillmere-cli tries at once: a few slow ports
// (Bluetooth) then cost the time of one, and no more is opened at once
// than a machine's serial drivers take in their stride.
inline constexpr int kPortsAtOnce = 4;

struct Options {
  bool find = false;
  bool json = false;
  bool wide = false;  // --long
  bool passive = false;
  bool help = false;
  bool version = false;
  bool watch = false;
  bool wait = false;
  bool numbers = false;
  std::optional<std::string> match;
  std::optional<std::string> waitFree;       // the port --wait-free waits for, as given
  std::optional<double> timeoutSeconds;      // with --wait or --wait-free
  std::optional<double> portTimeoutSeconds;  // with --find
};

// The usage lines, as this system has the options.
std::string UsageText();

// The options, or nothing after saying on `err` what is wrong with them.
std::optional<Options> ParseOptions(const std::vector<std::string>& arguments, Output& err);

// Says `message` and the usage on `err`.
void SayUsageError(const std::string& message, Output& err);

}  // namespace cli
