#include "cli/options.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <utility>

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

// A report of its own (`report`) takes none of the others, nor their --find
// or --match.
std::optional<std::string> AloneConflict(const Options& options, std::string_view report) {
  for (const auto& [given, name] :
       {std::pair{options.find, "--find"}, std::pair{options.watch, "--watch"},
        std::pair{options.wait, "--wait"}, std::pair{options.match.has_value(), "--match"},
        std::pair{options.waitFree.has_value(), "--wait-free"},
        std::pair{options.numbers, "--numbers"}}) {
    if (given && name != report) return std::string(report) + " cannot be used with " + name;
  }
  return std::nullopt;
}

// Combinations that would promise what nothing does.
std::optional<std::string> Conflict(const Options& options) {
  if (options.waitFree) {
    // It tries its one port as Find would; the port it names is its match.
    return AloneConflict(options, "--wait-free");
  }
  // Passive describes how Find looks; without Find it would promise a
  // safety that nothing needed, and most likely Find was forgotten.
  if (options.passive && !options.find) return "--passive needs --find";
  if ((options.watch || options.wait) && options.find) {
    return std::string(options.watch ? "--watch" : "--wait") + " cannot be used with --find";
  }
  if (options.numbers) {
    if (auto conflict = AloneConflict(options, "--numbers")) return conflict;
  }
  if (options.watch && options.wait) return "--watch and --wait cannot be used together";
  if (options.wait && !options.match) return "--wait needs --match";
  if (options.timeoutSeconds && !options.wait) return "--timeout needs --wait or --wait-free";
  if (options.portTimeoutSeconds && !options.find) return "--port-timeout needs --find";
  return std::nullopt;
}

}  // namespace

std::string UsageText() {
  return "usage: quillmere-cli " + SystemFindOptions() +
         "\n"
         "                     [--long] [--json] [--match TEXT]\n"
         "       quillmere-cli --watch [--long] [--json] [--match TEXT]\n"
         "       quillmere-cli --wait --match TEXT [--timeout SECONDS] [--long] [--json]\n"
         "       quillmere-cli --wait-free PORT " +
         SystemWaitFreeOptions() +
         "\n"
         "                     [--timeout SECONDS] [--long] [--json]\n"
         "       quillmere-cli --numbers [--long] [--json]\n"
         "       quillmere-cli --help | --version";
}

void SayUsageError(const std::string& message, Output& err) {
  Say(err, "quillmere-cli: " + message + "\n" + UsageText() + "\n");
}

std::optional<Options> ParseOptions(const std::vector<std::string>& arguments, Output& err) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    // "--match=TEXT" is "--match TEXT"; an option that takes no value has
    // no "=" form, and a value taken after its option is never split.
    std::optional<std::string> value;
    for (const char* withValue : {"--match", "--timeout", "--port-timeout", "--wait-free"}) {
      const std::string prefix = std::string(withValue) + "=";
      if (argument.starts_with(prefix)) {
        value = argument.substr(prefix.size());
        argument = withValue;
      }
    }
    const auto takeValue = [&]() -> std::optional<std::string> {
      if (value) return value;
      if (i + 1 < arguments.size()) return arguments[++i];
      return std::nullopt;
    };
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
    } else if (argument == "--numbers") {
      options.numbers = true;
    } else if (argument == "--match") {
      options.match = takeValue();
      if (!options.match || options.match->empty()) {
        SayUsageError("--match needs a text", err);
        return std::nullopt;
      }
    } else if (argument == "--wait-free") {
      options.waitFree = takeValue();
      if (!options.waitFree || options.waitFree->empty()) {
        SayUsageError("--wait-free needs a port: its COM name, its location or a --match text",
                      err);
        return std::nullopt;
      }
    } else if (argument == "--timeout") {
      const auto text = takeValue();
      options.timeoutSeconds = text ? ParseSeconds(*text) : std::nullopt;
      if (!options.timeoutSeconds) {
        SayUsageError("--timeout needs a number of seconds", err);
        return std::nullopt;
      }
      if (*options.timeoutSeconds > kLongestTimeoutSeconds) {
        SayUsageError("--timeout can be at most " + std::to_string(kLongestTimeoutSeconds) +
                          " seconds; without it --wait waits for good",
                      err);
        return std::nullopt;
      }
    } else if (argument == "--port-timeout") {
      const auto text = takeValue();
      options.portTimeoutSeconds = text ? ParseSeconds(*text) : std::nullopt;
      // Less than a millisecond would give no port the time to answer.
      if (!options.portTimeoutSeconds || *options.portTimeoutSeconds < 0.001 ||
          *options.portTimeoutSeconds > kLongestPortTimeoutSeconds) {
        SayUsageError("--port-timeout needs a number of seconds from 0.001 to " +
                          std::to_string(kLongestPortTimeoutSeconds),
                      err);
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
