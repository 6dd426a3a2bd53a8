// Text crosses into Windows as UTF-16 and comes back from it as UTF-8: inside
// the program every string is UTF-8, whatever the ANSI code page is, so that
// a name the code page lacks ("\Device\串口0") survives the trip. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace survey {

// Invalid UTF-8 turns into U+FFFD, and so does a lone surrogate the other way.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace survey
