#include "survey/printable.h"

#include <cstdint>

namespace survey {

namespace {

void AppendEscaped(std::string& out, std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
  }
}

// The length of the well-formed UTF-8 sequence at the start of `text`, and
// the character it spells; a length of 0 where no such sequence starts
// (a stray continuation byte, a cut sequence, an overlong form, a surrogate,
// or a value past U+10FFFF).
struct Decoded {
  std::size_t length = 0;
  char32_t character = 0;
};

Decoded DecodeOne(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {1, lead};
  std::size_t length = 0;
  char32_t character = 0;
  char32_t least = 0;
  if ((lead & 0xe0) == 0xc0) {
    length = 2, character = lead & 0x1f, least = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, character = lead & 0x0f, least = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, character = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xc0) != 0x80) return {};
    character = (character << 6) | (next & 0x3f);
  }
  if (character < least || character > 0x10ffff || (character >= 0xd800 && character <= 0xdfff)) {
    return {};
  }
  return {length, character};
}

// Characters that act rather than show: C0, DEL and C1 controls reach a
// terminal as commands (U+009B starts a control sequence on some); the line
// and paragraph separators break a tip's line as a newline would; and the
// bidirectional controls reorder the text after them, so that one product
// string could make the lines that follow read backwards.
bool Acts(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
         c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string Printable(std::string_view text, std::string_view separators) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Decoded decoded = DecodeOne(text);
    // A byte that is no part of a character is shown as the byte it is: a
    // terminal reading 8-bit controls would take a bare 0x9b for CSI.
    const std::size_t length = decoded.length == 0 ? 1 : decoded.length;
    const std::string_view piece = text.substr(0, length);
    if (decoded.length == 0 || Acts(decoded.character) ||
        (length == 1 && separators.find(piece[0]) != std::string_view::npos)) {
      AppendEscaped(out, piece);
    } else {
      out += piece;
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace survey
