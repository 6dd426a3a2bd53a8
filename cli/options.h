// What quillmere-cli was asked to do, read from its command line.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

struct Options {
  bool find = false;
  bool json = false;
  bool wide = false;  // --long
  bool passive = false;
  bool help = false;
  bool version = false;
  bool watch = false;
  bool wait = false;
  std::optional<std::string> match;
  std::optional<double> timeoutSeconds;  // with --wait
};

inline constexpr const char* kUsage =
    "usage: quillmere-cli [--find [--passive]] [--long] [--json] [--match TEXT]\n"
    "       quillmere-cli --watch [--long] [--json] [--match TEXT]\n"
    "       quillmere-cli --wait --match TEXT [--timeout SECONDS] [--long] [--json]\n"
    "       quillmere-cli --help | --version";

// The options, or nothing after saying on `err` what is wrong with them.
std::optional<Options> ParseOptions(const std::vector<std::string>& arguments, std::ostream& err);

// Says `message` and the usage on `err`.
void SayUsageError(const std::string& message, std::ostream& err);

}  // namespace cli
