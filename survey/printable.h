// Text from devices and processes, made safe to print among our own: a
// product string or a process name can hold a newline that forges a row, or
// an escape sequence that the terminal would act on.
#pragma once

#include <string>
#include <string_view>

namespace survey {

// `text` with every byte of a character that acts rather than shows (C0,
// DEL and C1 controls, the line and paragraph separators, the bidirectional
// controls), every byte that is not valid UTF-8, and every character of
// `separators` written as \xHH, so that it stays on its line, in its
// column, in its order, and inert.
std::string Printable(std::string_view text, std::string_view separators = {});

}  // namespace survey
