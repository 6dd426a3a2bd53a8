#include "cli/options.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "cli/help.h"

namespace cli {

namespace {

// Seconds as a plain non-negative decimal, "2" or "0.5". Checked by hand
// and converted with strtod (the program keeps the C locale, whose point is
// "."): the floating-point from_chars of the C++ library would bring in the
// maths library, one more shared object to load on every run.
std::optional<double> ParseSeconds(const std::string& text) {
  const auto point = std::count(text.begin(), text.end(), '.');
  const auto digits =
      std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits == 0 || point > 1 || digits + point != static_cast<std::ptrdiff_t>(text.size())) {
    return std::nullopt;
  }
  const double seconds = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

// Combinations that would promise what nothing does.
std::optional<std::string> Conflict(const Options& options) {
  // Passive describes how Find looks; without Find it would promise a
  // safety that nothing needed, and most likely Find was forgotten.
  if (options.passive && !options.find) return "--passive needs --find";
  if ((options.watch || options.wait) && options.find) {
    return std::string(options.watch ? "--watch" : "--wait") + " cannot be used with --find";
  }
  if (options.watch && options.wait) return "--watch and --wait cannot be used together";
  if (options.wait && !options.match) return "--wait needs --match";
  if (options.timeoutSeconds && !options.wait) return "--timeout needs --wait";
  return std::nullopt;
}

}  // namespace

std::string UsageText() {
  return "usage: quillmere-cli " + SystemFindOptions() +
         " [--long] [--json] [--match TEXT]\n"
         "       quillmere-cli --watch [--long] [--json] [--match TEXT]\n"
         "       quillmere-cli --wait --match TEXT [--timeout SECONDS] [--long] [--json]\n"
         "       quillmere-cli --help | --version";
}

void SayUsageError(const std::string& message, std::ostream& err) {
  err << "quillmere-cli: " << message << "\n" << UsageText() << "\n";
}

std::optional<Options> ParseOptions(const std::vector<std::string>& given, std::ostream& err) {
  // "--match=TEXT" is "--match TEXT".
  std::vector<std::string> arguments;
  for (const std::string& argument : given) {
    const auto equals = argument.find('=');
    if (argument.starts_with("--") && equals != std::string::npos) {
      arguments.push_back(argument.substr(0, equals));
      arguments.push_back(argument.substr(equals + 1));
    } else {
      arguments.push_back(argument);
    }
  }

  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "--find") {
      options.find = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--long") {
      options.wide = true;
    } else if (argument == "--passive") {
      options.passive = true;
    } else if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--watch") {
      options.watch = true;
    } else if (argument == "--wait") {
      options.wait = true;
    } else if (argument == "--match") {
      if (!hasValue || arguments[i + 1].empty()) {
        SayUsageError("--match needs a text", err);
        return std::nullopt;
      }
      options.match = arguments[++i];
    } else if (argument == "--timeout") {
      options.timeoutSeconds = hasValue ? ParseSeconds(arguments[++i]) : std::nullopt;
      if (!options.timeoutSeconds) {
        SayUsageError("--timeout needs a number of seconds", err);
        return std::nullopt;
      }
    } else {
      SayUsageError("unknown argument '" + argument + "'", err);
      return std::nullopt;
    }
  }
  if (options.help || options.version) return options;
  if (const auto conflict = Conflict(options)) {
    SayUsageError(*conflict, err);
    return std::nullopt;
  }
  return options;
}

}  // namespace cli
