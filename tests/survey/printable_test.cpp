/*
 * Checks that survey::Printable writes control characters, line separators, direction marks and
 * malformed UTF-8 as \xNN, one escape for each byte, and leaves other text as it is. The first
 * test runs a table through the one-argument call; the second shows how a second argument adds
 * characters to escape.
 */
#include "survey/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* what;
  std::string text;
  std::string shown;
};

TEST(Printable, WhatActsIsEscapedAndWhatShowsIsKept) {
  // Some literals are split because a hex escape takes in every hex digit after it: \x9b followed
  // directly by 31m would be read as the one escape \x9b31. Keep the split wherever the next
  // character is a hex digit.
  const Case cases[] = {
      {"plain text", "FT232R USB UART", "FT232R USB UART"},
      {"letters beyond ASCII", "S\xc3\xa9rie \xce\xa9 \xe4\xb8\xb2 \xf0\x9f\x94\x8c",
       "S\xc3\xa9rie \xce\xa9 \xe4\xb8\xb2 \xf0\x9f\x94\x8c"},
      {"a backslash, as Windows names hold", "\\Device\\Serial0", "\\Device\\Serial0"},
      {"newline and escape", "a\nb\x1b[2J", "a\\x0ab\\x1b[2J"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"C1 as UTF-8: CSI and NEL",
       "\xc2\x9b"
       "31m\xc2\x85",
       "\\xc2\\x9b31m\\xc2\\x85"},
      {"line separator", "UART\xe2\x80\xa8In use: nothing", "UART\\xe2\\x80\\xa8In use: nothing"},
      {"paragraph separator",
       "a\xe2\x80\xa9"
       "b",
       "a\\xe2\\x80\\xa9b"},
      {"right-to-left override",
       "\xe2\x80\xae"
       "evil",
       "\\xe2\\x80\\xaeevil"},
      {"embeddings and pop", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
       "\\xe2\\x80\\xaa\\xe2\\x80\\xab\\xe2\\x80\\xac\\xe2\\x80\\xad"},
      {"isolates",
       "\xe2\x81\xa6"
       "x\xe2\x81\xa9",
       "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9"},
      {"first strong isolate", "\xe2\x81\xa7\xe2\x81\xa8", "\\xe2\\x81\\xa7\\xe2\\x81\\xa8"},
      {"marks", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c"},
      {"neighbours of the controls show",
       "\xe2\x80\x8d\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "\xe2\x80\x8d\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      {"a bare 8-bit CSI",
       "\xff\x9b"
       "2J",
       "\\xff\\x9b2J"},
      {"a cut sequence", "ab\xe2\x80", "ab\\xe2\\x80"},
      {"a lead byte before ASCII", "\xc3(", "\\xc3("},
      {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"an overlong CSI", "\xe0\x82\x9b", "\\xe0\\x82\\x9b"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const Case& c : cases) {
    // EXPECT lets the rest of the table run after a mismatch, and c.what names the row.
    EXPECT_EQ(survey::Printable(c.text), c.shown) << c.what;
  }
}

TEST(Printable, SeparatorsAreEscapedOnlyWhereAsked) {
  // Each character listed in the second argument is escaped by its ASCII code, so ( becomes \x28;
  // the space is not listed and stays.
  EXPECT_EQ(survey::Printable("evil (1, open)", ",()"), "evil \\x281\\x2c open\\x29");
  EXPECT_EQ(survey::Printable("evil (1, open)"), "evil (1, open)");
}

}  // namespace
