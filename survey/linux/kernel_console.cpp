/*
 * Splits the kernel's list of active consoles into names, and tells whether a tty is among them by
 * comparing in the list's own "/" spelling.
 */
#include "survey/linux/kernel_console.h"

#include <algorithm>

#include "survey/linux/small_file.h"

namespace survey::linux_ports {

namespace {

// The kernel lists a handful of consoles at most, each a short name.
constexpr std::size_t kLongestConsoleList = 1024;

}  // namespace

std::vector<std::string> ConsolePorts(const std::filesystem::path& ttyClassDir) {
  std::vector<std::string> names;
  const auto text = ReadSmallFile(ttyClassDir / "console" / "active", kLongestConsoleList);
  if (!text) return names;
  std::string name;
  // The added blank ends the last name, which would be lost if the text stopped right after it.
  for (const char c : *text + " ") {
    if (c == ' ' || c == '\n' || c == '\t') {
      if (!name.empty()) names.push_back(std::move(name));
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

bool IsConsole(const std::vector<std::string>& consoles, std::string_view kernelName) {
  std::string name(kernelName);
  std::replace(name.begin(), name.end(), '!', '/');
  return std::find(consoles.begin(), consoles.end(), name) != consoles.end();
}

}  // namespace survey::linux_ports
