#include <gtest/gtest.h>

#include <climits>

#include "vcl/sysutils.h"

namespace {

struct Case {
  const char* text;
  int expected;
};

class StrToIntDefTest : public ::testing::TestWithParam<Case> {};

TEST_P(StrToIntDefTest, ReadsTheWholeTextOrFallsBack) {
  EXPECT_EQ(StrToIntDef(GetParam().text, -7), GetParam().expected) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, StrToIntDefTest,
    ::testing::Values(
        // decimal, signs and leading blanks
        Case{"0", 0}, Case{"1", 1}, Case{"255", 255}, Case{"007", 7}, Case{"+12", 12},
        Case{"-3", -3}, Case{"   42", 42}, Case{"  -42", -42},
        // hexadecimal behind $, x, 0x in either case, after a sign
        Case{"$1F", 31}, Case{"$ff", 255}, Case{"x10", 16}, Case{"X10", 16}, Case{"0x1a", 26},
        Case{"0XFF", 255}, Case{"-$10", -16}, Case{" +0x10", 16},
        // the 32-bit range, both ends, and one past each
        Case{"2147483647", INT_MAX}, Case{"-2147483648", INT_MIN}, Case{"2147483648", -7},
        Case{"-2147483649", -7}, Case{"$7FFFFFFF", INT_MAX}, Case{"$80000000", -7},
        Case{"99999999999999999999", -7},
        // anything else falls back
        Case{"", -7}, Case{" ", -7}, Case{"+", -7}, Case{"-", -7}, Case{"$", -7}, Case{"0x", -7},
        Case{"x", -7}, Case{"12 ", -7}, Case{"12a", -7}, Case{"1.0", -7}, Case{"\t5", -7},
        Case{"- 5", -7}, Case{"+-5", -7}, Case{"$G", -7}, Case{"0x0x1", -7}, Case{"1e3", -7},
        Case{"$-1", -7}));

}  // namespace
