// Any bytes given as a form description either parse or raise the parser's
// own error; nothing else may escape, and nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vcl/form_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    ParseFormDescription(text, "FUZZ");
  } catch (const EParserError&) {
  }
  return 0;
}
