#include "survey/printable.h"

namespace survey {

namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xf];
}

}  // namespace

std::string Printable(std::string_view text, std::string_view separators) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // U+0080 to U+009F arrive as 0xC2 followed by 0x80 to 0x9F; some
    // terminals take U+009B for the start of a control sequence.
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        AppendEscaped(out, byte);
        AppendEscaped(out, next);
        ++i;
        continue;
      }
    }
    if (byte < 0x20 || byte == 0x7f || separators.find(text[i]) != std::string_view::npos) {
      AppendEscaped(out, byte);
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace survey
