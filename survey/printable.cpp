#include "survey/printable.h"

#include "survey/utf8.h"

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
    const Utf8Character decoded = FirstCharacter(text);
    // A byte that is no part of a character is shown as the byte it is: a
    // terminal reading 8-bit controls would take a bare 0x9b for CSI.
    const std::size_t length = decoded.length == 0 ? 1 : decoded.length;
    const std::string_view piece = text.substr(0, length);
    if (decoded.length == 0 || Acts(decoded.code) ||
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
