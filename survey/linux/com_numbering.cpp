/*
 * Turns kernel tty names into COM numbers and back, both ways from one table of name prefixes. For
 * a whole listing, NumberPorts takes the table's number where ComNumberOf finds one, then sorts
 * the remaining names by SpareKey and deals them the spare numbers in turn. Nothing is remembered
 * between calls, so a spare port's number depends on which other spare ports are listed with it.
 */
#include "survey/linux/com_numbering.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <numeric>

namespace survey::linux_ports {

namespace {

struct Family {
  std::string_view prefix;
  int firstComNumber;
};

// The table's first numbers lie this far apart, so blocks neither overlap nor reach the spare
// numbers: ttyGS31 is 193 + 31 = 224, just below 225.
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
  // Refusing "01" keeps ttyS01 from sharing COM2 with ttyS1, and KernelNameOf can give back the
  // exact name.
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// "ttymxc12" -> family "ttymxc", index 12. A name with no digits at its end
// is a family of its own that sorts before its indexed members.
struct SpareKey {
  // Views into the caller's string, which must outlive the key.
  std::string_view family;
  std::string_view digits;
  std::string_view name;

  explicit SpareKey(std::string_view kernelName) : name(kernelName) {
    const auto lastLetter = kernelName.find_last_not_of("0123456789");
    const std::size_t split = lastLetter == std::string_view::npos ? 0 : lastLetter + 1;
    family = kernelName.substr(0, split);
    digits = kernelName.substr(split);
  }

  // Digits compared as a number of any length: no overflow, 9 before 10.
  bool operator<(const SpareKey& other) const {
    if (family != other.family) return family < other.family;
    const auto significant = [](std::string_view d) {
      const auto first = d.find_first_not_of('0');
      return first == std::string_view::npos ? std::string_view() : d.substr(first);
    };
    const std::string_view a = significant(digits);
    const std::string_view b = significant(other.digits);
    // With zeros stripped, "ttymxc" and "ttymxc0" both compare as empty, so the name without
    // digits is put first here.
    if (digits.empty() != other.digits.empty()) return digits.empty();
    if (a.size() != b.size()) return a.size() < b.size();
    if (a != b) return a < b;
    // Equal values such as "x1" and "x01" still need an order, or their numbers could depend on
    // the order of listing.
    return name < other.name;
  }
};

}  // namespace

std::optional<int> ComNumberOf(std::string_view kernelName) {
  for (const Family& family : kFamilies) {
    if (!kernelName.starts_with(family.prefix)) continue;
    const auto index = ParseIndex(kernelName.substr(family.prefix.size()));
    // A failed index only moves on to the next prefix: "ttySAC0" matches "ttyS", but "AC0" is no
    // index, so it ends up among the spares.
    if (index && *index < kPortsPerFamily) return family.firstComNumber + *index;
  }
  return std::nullopt;
}

std::optional<std::string> KernelNameOf(int comNumber) {
  for (const Family& family : kFamilies) {
    // For 40, ttyS gives 39, which is outside its block, and ttyUSB gives 7: "ttyUSB7".
    const int index = comNumber - family.firstComNumber;
    if (index >= 0 && index < kPortsPerFamily) {
      return std::string(family.prefix) + std::to_string(index);
    }
  }
  return std::nullopt;
}

std::vector<int> NumberPorts(const std::vector<std::string>& kernelNames) {
  std::vector<int> numbers(kernelNames.size(), 0);
  std::vector<std::size_t> spare;
  for (std::size_t i = 0; i < kernelNames.size(); ++i) {
    if (const auto number = ComNumberOf(kernelNames[i])) {
      numbers[i] = *number;
    } else {
      spare.push_back(i);
    }
  }
  // Positions are sorted rather than names, so each number lands beside its own name in the
  // caller's order.
  std::sort(spare.begin(), spare.end(), [&](std::size_t a, std::size_t b) {
    return SpareKey(kernelNames[a]) < SpareKey(kernelNames[b]);
  });
  int next = kFirstSpareNumber;
  for (const std::size_t i : spare) {
    // 225 to 255 serve 31 ports; a 32nd keeps the 0 it was filled with.
    if (next > kLastNumber) break;
    numbers[i] = next++;
  }
  return numbers;
}

std::string PortNameOf(std::string_view kernelName, int comNumber) {
  // '?' where the number would begin is no digit, sign, blank or hex mark.
  if (comNumber == 0) return "COM?" + std::string(kernelName);
  return "COM" + std::to_string(comNumber);
}

std::string NodeNameOf(std::string_view kernelName) {
  std::string node(kernelName);
  std::replace(node.begin(), node.end(), '!', '/');
  return node;
}

std::string KernelNameOfNode(std::string_view nodeName) {
  std::string kernelName(nodeName);
  std::replace(kernelName.begin(), kernelName.end(), '/', '!');
  return kernelName;
}

std::vector<std::string> FixedNames() {
  // One more than the last number, so that a COM number is its own index; entry 0 stays empty.
  std::vector<std::string> names(kLastNumber + 1);
  for (int number = 1; number <= kLastNumber; ++number) {
    if (auto name = KernelNameOf(number)) names[number] = std::move(*name);
  }
  return names;
}

std::string DescribeNumbering() {
  std::string text;
  for (const Family& family : kFamilies) {
    const std::string prefix(family.prefix);
    text += "  " + prefix + "0-" + prefix + std::to_string(kPortsPerFamily - 1) + "  ->  COM" +
            std::to_string(family.firstComNumber) + "-COM" +
            std::to_string(family.firstComNumber + kPortsPerFamily - 1) + "\n";
  }
  text += "  any other port  ->  COM" + std::to_string(kFirstSpareNumber) + "-COM" +
          std::to_string(kLastNumber) +
          ", by family name (byte order) then index,\n"
          "                      as far as they go; the rest are counted, not listed\n";
  return text;
}

}  // namespace survey::linux_ports
