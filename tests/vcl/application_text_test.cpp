#include <gtest/gtest.h>

#include "vcl/forms.h"

namespace {

// Paths are UTF-8, as the program holds every string; a letter is a
// character, whatever the number of bytes it takes.
TEST(ApplicationTitle, IsTheFileNameCutAtItsFirstFullStopWithTheRestInLowerCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Program Files\\Quillmere\\QUILLMERE.EXE", "Quillmere"},
      {"/usr/bin/quillmere", "quillmere"},
      {"D:\\tools\\Port.Finder.exe", "Port"},
      {"/opt/q/MyApp", "Myapp"},
      {"relative.exe", "relative"},
      {"", ""},
      // Letters beyond ASCII.
      {"C:\\Program Files\\Quillmere\\QUILLMÈRE.EXE", "Quillmère"},
      {"C:\\Apps\\ÉCLAIR-ÜÖ.EXE", "Éclair-üö"},
      {"/opt/ΑΘΗΝΑ", "Αθηνα"},
      {"D:\\МОСКВА.exe", "Москва"},
      // The first letter is left as it is, lower case too.
      {"/usr/bin/éLAN.bin", "élan"},
      {"/usr/bin/дАЧА", "дача"},
      // Characters without case.
      {"C:\\串口.exe", "串口"},
      // Bytes that are not UTF-8 (a Linux file name may hold any) stay as
      // they are, and the letters around them are still lowered.
      {"/tmp/AB\xff\xfeQR", "Ab\xff\xfeqr"},
      {"/tmp/\xc3QUILL", "\xc3quill"},
      {"/tmp/X\xc3", "X\xc3"},
      {"/tmp/Q\xe4\xb8QR", "Q\xe4\xb8qr"},        // a character cut short
      {"/tmp/A\xc0\x81Z", "A\xc0\x81z"},          // an overlong 'A'
      {"/tmp/A\xed\xa0\x80Z", "A\xed\xa0\x80z"},  // a surrogate's code
      {"/tmp/\x89\xc3\x89T\xc3\x89", "\x89\xc3\xa9t\xc3\xa9"},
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
