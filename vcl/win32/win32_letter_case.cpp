#include <windows.h>

#include "vcl/letter_case.h"

namespace vcl {

// CharLowerBuff, not the C library's towlower: that follows the C runtime's
// locale, and in the "C" locale a program starts in it knows only ASCII.
// A character beyond the Basic Multilingual Plane takes two UTF-16 units,
// which CharLowerBuff leaves as they are.
char32_t LowerCase(char32_t character) {
  if (character > 0xFFFF) return character;
  WCHAR unit = static_cast<WCHAR>(character);
  CharLowerBuffW(&unit, 1);
  return unit;
}

}  // namespace vcl
