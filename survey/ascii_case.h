// Letter case where only ASCII letters have it: device and object names,
// and the fields of a device's instance ID. Never the C library's, which
// follows the locale.
#pragma once

#include <algorithm>
#include <string_view>

namespace survey {

constexpr char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

}  // namespace survey
