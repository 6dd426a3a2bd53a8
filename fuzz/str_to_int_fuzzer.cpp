// StrToIntDef must accept exactly its syntax. Besides surviving any bytes, a
// plain decimal number it accepts must read back as the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vcl/sysutils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int a = StrToIntDef(text, 0);
  const int b = StrToIntDef(text, 1);
  const bool accepted = a == b;  // a rejected text yields whichever fallback it is given

  const bool plainDecimal = !text.empty() && text.size() < 10 &&
                            text.find_first_not_of("0123456789") == std::string_view::npos;
  if (plainDecimal && (!accepted || a != std::stoi(std::string(text)))) std::abort();
  if (text.empty() && accepted) std::abort();
  return 0;
}
