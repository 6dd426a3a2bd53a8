// Text from the system is kept as UTF-8, but nothing vouches for it: a
// registry name, a product string or a process name may hold any bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace survey {

struct Utf8Character {
  std::size_t length = 0;  // its bytes; 0 where no well-formed one starts
  char32_t code = 0;
};

// The character at the start of `text`, which must not be empty. Where no
// well-formed sequence starts there (a stray continuation byte, a cut
// sequence, an overlong form, a surrogate, a value past U+10FFFF), its
// length is 0.
Utf8Character FirstCharacter(std::string_view text);

}  // namespace survey
