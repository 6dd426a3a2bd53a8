#include "cli/text_width.h"

#include <gtest/gtest.h>

#include "survey/printable.h"

namespace {

// Characters are written by code point; the compilers encode them as UTF-8.
TEST(CellWidth, IsTheCellsATerminalGivesTheTextNotItsBytes) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t cells;
  };
  const Case cases[] = {
      {"nothing", "", 0},
      {"ASCII", "COM1", 4},
      {"a precomposed accented letter", "\u00c7OM7", 4},
      {"Greek", "\u03a912", 3},
      {"a letter and its combining cedilla", "C\u0327OM7", 4},
      {"a letter and two combining marks", "e\u0301\u0304", 1},
      {"an enclosing mark", "1\u20e3", 1},
      {"CJK ideographs", "\\Device\\\u4e32\u53e30", 13},
      {"fullwidth Latin", "\uff23\uff2f\uff2d8", 7},
      {"the ideographic space", "\u3000", 2},
      {"halfwidth katakana", "\uff76", 1},
      {"Hangul syllables", "\ud55c\uae00", 4},
      {"a Hangul syllable in conjoining jamo", "\u1112\u1161\u11ab", 2},
      {"a wide kana and its combining voiced mark", "\u304b\u3099", 2},
      {"an ideograph outside the BMP", "\U00020000", 2},
      {"an emoji", "\U0001f600", 2},
      {"a zero-width space and joiner", "a\u200bb\u200d", 2},
      {"a byte order mark", "\ufeffCOM1", 4},
      {"a soft hyphen, which terminals show", "\u00ad", 1},
      {"a number sign drawn under the digits after it", "\u060012", 3},
      {"a control that reached it unescaped", "a\x1b", 1},
      {"a byte that is no UTF-8", "tty\xff", 4},
      {"a cut sequence, a byte at a time", "\xe4\xb8", 2},
      {"bytes as Printable escapes them", survey::Printable("tty\x1b\xff"), 11},
      {"a bidirectional control as Printable escapes it", survey::Printable("a\u202eb"), 14},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::CellWidth(c.text), c.cells) << c.what << ": \"" << c.text << "\"";
  }
}

}  // namespace
