// quillmere-cli --help on Windows speaks of Windows alone: what only Linux
// has (passive probing, /dev/serial links) is not offered here.
#include "cli/help.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WindowsHelp, SpeaksOfNothingOnlyLinuxHas) {
  const std::string help = cli::HelpText();
  for (const char* linuxOnly : {"--passive", "by_id", "by_path", "by-id", "/dev/", "Linux"}) {
    EXPECT_EQ(help.find(linuxOnly), std::string::npos) << linuxOnly << " in:\n" << help;
  }
  for (const char* windows : {"SERIALCOMM", "friendly_name", "\\Device\\"}) {
    EXPECT_NE(help.find(windows), std::string::npos) << windows;
  }
}

}  // namespace
