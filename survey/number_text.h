// Numbers spelt in text from outside: the integer syntax the port names are
// read with, and the rule that gives a port its row.
#pragma once

#include <string>
#include <string_view>

namespace survey {

// The integer that the whole of `text` spells, or `fallback` when it spells
// none. Accepted: leading blanks, an optional sign, then decimal digits or
// hexadecimal digits behind "$", "x" or "0x" (either case of the x). Anything
// else, including trailing characters or a value outside the 32-bit signed
// range, yields `fallback`.
int IntegerOr(std::string_view text, int fallback);

// The port number a port name carries from its fourth character (code point)
// on, its first three (the prefix, "COM") not looked at; or 0
// when it carries none that a row can hold.
int PortNumberOf(const std::string& portName);

}  // namespace survey
