// Letter case by the platform's own Unicode tables, so that a name reads the
// same in a title as wherever else the system shows it. One file per back end.
#pragma once

namespace vcl {

// The lower-case form of one character (a Unicode code point); anything
// without one, the character itself.
char32_t LowerCase(char32_t character);

}  // namespace vcl
