// Text from devices and processes, made safe to print among our own: a
// product string or a process name can hold a newline that forges a row, or
// an escape sequence that the terminal would act on.
#pragma once

#include <string>
#include <string_view>

namespace survey {

// `text` with every control character (C0, DEL, and C1 as UTF-8 spells it)
// and every character of `separators` written as \xHH, so that it stays on
// its line, in its column, and inert.
std::string Printable(std::string_view text, std::string_view separators = {});

}  // namespace survey
