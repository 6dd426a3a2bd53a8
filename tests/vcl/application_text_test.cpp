/*
 * Two text rules are checked here through tables of input and expected result: the title derived
 * from a program's path, and the full stop an error message may gain.
 */
#include <gtest/gtest.h>

#include "vcl/forms.h"

namespace {

TEST(ApplicationTitle, IsTheFileNameCutAtItsFirstFullStopWithTheRestInLowerCase) {
  // Both kinds of slash end a folder name. The first letter keeps its case, so quillmere stays as
  // it is while MyApp becomes Myapp.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Program Files\\Quillmere\\QUILLMERE.EXE", "Quillmere"},
      {"/usr/bin/quillmere", "quillmere"},
      {"D:\\tools\\Port.Finder.exe", "Port"},
      {"/opt/q/MyApp", "Myapp"},
      {"relative.exe", "relative"},
      {"", ""},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(TitleFromExecutablePath(path), title) << path;
}

TEST(ErrorBoxText, AddsAFullStopOnlyAfterCharactersThatSortAfterIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"Invalid data type for 'Serial9'", "Invalid data type for 'Serial9'"},  // ' sorts before .
      {"Disk full", "Disk full."},
      {"Done.", "Done."},
      {"Why?", "Why?."},  // ? sorts after .
      {"Count: 5", "Count: 5."},
      {"Wait!", "Wait!"},
      {"", ""},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9."},  // bytes above 127 sort after '.'
  };
  for (const auto& [message, text] : cases) EXPECT_EQ(ErrorBoxText(message), text) << message;
}

}  // namespace
