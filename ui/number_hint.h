// What the window tells of the COM numbers no listed port has: the tip of an
// empty row says what holds its number, and the count label's tip which
// number a new device would get.
#pragma once

#include <string>

#include "survey/com_numbers.h"

namespace ui {

// "COM5 is kept for USB-SERIAL CH340 (1a86:7523), not plugged in"; empty for
// a listed row, or a number nothing is known of.
std::string EmptyRowHint(const survey::ComNumbers& numbers, int number);

// "A new device would get COM4"; empty where the system keeps no numbers.
std::string NextNumberHint(const survey::ComNumbers& numbers);

}  // namespace ui
