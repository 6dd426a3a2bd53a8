/*
 * Small texts go through ParseFormDescription, and the tests check either the tree of objects it
 * returns or the EParserError it throws instead. One well-formed text covers values and nesting, a
 * table pairs malformed texts with their exact messages, and a last case nests very deeply. The
 * second argument of each call is the name that the error messages begin with.
 */
#include "vcl/form_description.h"

#include <gtest/gtest.h>

namespace {

TEST(FormDescription, ReadsObjectsPropertiesAndNesting) {
  const ObjectDescription form = ParseFormDescription(
      "object Form1: TForm1\n"
      "  Left = -314\n"
      "  Caption = 'It''s here'#33\n"
      "  Hint = 'joined ' +\n"
      "    'over lines'\n"
      "  Font.Style = [fsBold, fsItalic]\n"
      "  Tags = []\n"
      "  Position = poScreenCenter\n"
      "\n"
      "  object Button1: TButton\n"
      "    OnClick = Button1Click\n"
      "  end\n"
      "END\n",
      "TFORM1");

  EXPECT_EQ(form.name, "Form1");
  EXPECT_EQ(form.className, "TForm1");
  ASSERT_EQ(form.properties.size(), 6u);
  EXPECT_EQ(form.properties[0].value.integer, -314);
  // A doubled quote inside a string stands for one quote, and #33 is the character '!', joined on
  // with no operator between. The '+' in the next property does the same across a line break.
  EXPECT_EQ(form.properties[1].value.text, "It's here!");
  EXPECT_EQ(form.properties[2].value.text, "joined over lines");
  EXPECT_EQ(form.properties[3].name, "Font.Style");
  EXPECT_EQ(form.properties[3].value.members, (std::vector<std::string>{"fsBold", "fsItalic"}));
  EXPECT_EQ(form.properties[4].value.kind, PropertyValue::Kind::kSet);
  EXPECT_TRUE(form.properties[4].value.members.empty());
  EXPECT_EQ(form.properties[5].value.kind, PropertyValue::Kind::kIdentifier);
  ASSERT_EQ(form.children.size(), 1u);
  EXPECT_EQ(form.children[0].className, "TButton");
  EXPECT_EQ(form.children[0].line, 10);
  EXPECT_EQ(form.children[0].properties[0].value.text, "Button1Click");
}

TEST(FormDescription, MalformedInputIsAnErrorNamingTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "TX, line 1: expected 'object'"},
      {"object Form1 TForm1\nend\n", "TX, line 1: expected ':' and a class name after 'Form1'"},
      {"object Form1: TForm1\n  Left 3\nend\n", "TX, line 2: expected '=' after 'Left'"},
      {"object Form1: TForm1\n  Left =\nend\n", "TX, line 2: expected a value"},
      {"object Form1: TForm1\n  Caption = 'open\nend\n", "TX, line 2: unterminated string"},
      {"object Form1: TForm1\n  Left = 99999999999999999999\nend\n",
       "TX, line 2: '99999999999999999999' is not a valid integer"},
      {"object Form1: TForm1\n  Caption = #300\nend\n",
       "TX, line 2: a '#' character code must be a number from 0 to 255"},
      {"object Form1: TForm1\n  S = [a b]\nend\n", "TX, line 2: expected ',' or ']' in a set"},
      {"object Form1: TForm1\n  Left = 1 2\nend\n", "TX, line 2: unexpected '2'"},
      {"object Form1: TForm1\n  object B: TButton\n  end\n",
       "TX, line 4: missing 'end' for object 'Form1' opened on line 1"},
      {"object Form1: TForm1\nend\nend\n", "TX, line 3: unexpected text after the final 'end'"},
  };
  for (const auto& [text, message] : cases) {
    try {
      ParseFormDescription(text, "TX");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const EParserError& error) {
      EXPECT_EQ(error.Message(), message);
    }
  }
}

// Each header opens an object inside the one before, so 10,000 levels stand open. The limit has to
// come as an exception: a stack overflow would end the whole test program.
TEST(FormDescription, DeepNestingIsRefusedNotRecursedInto) {
  std::string text;
  for (int i = 0; i < 10'000; ++i) text += "object A: TA\n";
  EXPECT_THROW(ParseFormDescription(text, "TX"), EParserError);
}

}  // namespace
