// The non-visual basics the program is written against: its exception type
// and the integer conversion it uses to read port numbers.
#pragma once

#include <exception>
#include <string>
#include <string_view>

// The program's root error type. Everything it raises on purpose derives from
// this; the entry point tells these apart from foreign exceptions.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The integer that the whole of `text` spells, or `fallback` when it spells
// none. Accepted: leading blanks, an optional sign, then decimal digits or
// hexadecimal digits behind "$", "x" or "0x" (either case of the x). Anything
// else, including trailing characters or a value outside the 32-bit signed
// range, yields `fallback`.
int StrToIntDef(std::string_view text, int fallback);
