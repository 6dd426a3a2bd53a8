#include "survey/number_text.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "survey/utf8.h"

namespace survey {

namespace {

constexpr int kPrefixCharacters = 3;  // "COM", or whatever the driver chose
constexpr int kFirstNumber = 1;
constexpr int kLastNumber = 255;

int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  return value < base ? value : -1;
}

}  // namespace

int IntegerOr(std::string_view text, int fallback) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;

  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    i += 1;
  } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }

  if (i == text.size()) return fallback;  // no digits at all

  // Accumulate as a magnitude so that the most negative int is reachable.
  constexpr std::uint64_t kLimitPositive = std::numeric_limits<int>::max();
  const std::uint64_t limit = negative ? kLimitPositive + 1 : kLimitPositive;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) return fallback;
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (magnitude > limit) return fallback;
  }
  return negative ? static_cast<int>(-static_cast<std::int64_t>(magnitude))
                  : static_cast<int>(magnitude);
}

int PortNumberOf(const std::string& portName) {
  std::string_view rest(portName);
  for (int skipped = 0; skipped < kPrefixCharacters; ++skipped) {
    if (rest.empty()) return 0;
    // The data was read wide and kept as UTF-8, so a character is a code
    // point; a byte that starts no well-formed one counts as one of its own.
    rest.remove_prefix(std::max<std::size_t>(FirstCharacter(rest).length, 1));
  }
  if (rest.empty()) return 0;
  const int number = IntegerOr(rest, 0);
  return number >= kFirstNumber && number <= kLastNumber ? number : 0;
}

}  // namespace survey
