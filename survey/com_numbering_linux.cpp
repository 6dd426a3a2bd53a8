/*
 * Translates between kernel tty names and COM numbers by one fixed table. Both directions walk the
 * same families with the same bound on the index, so a number given out for a name leads back to
 * that name. Nothing is remembered between calls.
 */
#include "survey/com_numbering_linux.h"

#include <array>
#include <charconv>

namespace survey::linux_ports {

namespace {

struct Family {
  std::string_view prefix;
  int firstComNumber;
};

// The blocks below start exactly this far apart. A larger value without new first numbers would
// make neighbouring blocks overlap, and two names would share a number.
constexpr int kPortsPerFamily = 32;

constexpr std::array<Family, 7> kFamilies{{
    {"ttyS", 1},
    {"ttyUSB", 33},
    {"ttyACM", 65},
    {"ttyAMA", 97},
    {"rfcomm", 129},
    {"ttyXRUSB", 161},
    {"ttyGS", 193},
}};

// A plain decimal index as the kernel writes it: digits only, no leading zero.
std::optional<int> ParseIndex(std::string_view digits) {
  // "0" passes but "07" does not, or ttyS7 and ttyS07 would both claim COM8.
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits alone can still be too large for an int; from_chars reports that as an error.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int> ComNumberOf(std::string_view kernelName) {
  for (const Family& family : kFamilies) {
    // A matching prefix is not enough: "ttySAC0" starts with "ttyS", but "AC0" is no index.
    if (!kernelName.starts_with(family.prefix)) continue;
    const auto index = ParseIndex(kernelName.substr(family.prefix.size()));
    if (index && *index < kPortsPerFamily) return family.firstComNumber + *index;
  }
  return std::nullopt;
}

std::optional<std::string> KernelNameOf(int comNumber) {
  for (const Family& family : kFamilies) {
    // For 40, ttyS gives 39, past its block, and ttyUSB gives 7, hence "ttyUSB7".
    const int index = comNumber - family.firstComNumber;
    if (index >= 0 && index < kPortsPerFamily) {
      return std::string(family.prefix) + std::to_string(index);
    }
  }
  return std::nullopt;
}

std::optional<std::string> KernelNameOfPort(std::string_view portName) {
  constexpr std::string_view kPrefix = "COM";
  if (!portName.starts_with(kPrefix)) return std::nullopt;
  const auto number = ParseIndex(portName.substr(kPrefix.size()));
  if (!number) return std::nullopt;
  // "COM0" gets this far and is refused here, since no block starts below 1.
  return KernelNameOf(*number);
}

std::string DescribeNumbering() {
  std::string text;
  for (const Family& family : kFamilies) {
    const std::string prefix(family.prefix);
    text += "  " + prefix + "0-" + prefix + std::to_string(kPortsPerFamily - 1) + "  ->  COM" +
            std::to_string(family.firstComNumber) + "-COM" +
            std::to_string(family.firstComNumber + kPortsPerFamily - 1) + "\n";
  }
  return text;
}

}  // namespace survey::linux_ports
