/*
 * Decodes one UTF-8 character: the lead byte sets the length and the least code allowed, then each
 * continuation byte adds six bits.
 */
#include "survey/utf8.h"

namespace survey {

Utf8Character FirstCharacter(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {1, lead};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  if ((lead & 0xe0) == 0xc0) {
    length = 2, code = lead & 0x1f, least = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, code = lead & 0x0f, least = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xc0) != 0x80) return {};
    // For e2 82 ac the code goes 0x2, 0x82, 0x20ac.
    code = (code << 6) | (next & 0x3f);
  }
  // c0 80 decodes to 0, below the two-byte least of 0x80, so it is refused as overlong.
  if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return {};
  return {length, code};
}

}  // namespace survey
