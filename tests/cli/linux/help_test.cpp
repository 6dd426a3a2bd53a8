// quillmere-cli --help on Linux keeps what only Linux has: passive probing and
// the /dev/serial links in the JSON report.
#include "cli/help.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LinuxHelp, KeepsWhatOnlyLinuxHas) {
  const std::string help = cli::HelpText();
  for (const char* linuxOnly :
       {"--passive  with --find", "by_id", "by_path", "by-id name", "/dev/ttyUSB0"}) {
    EXPECT_NE(help.find(linuxOnly), std::string::npos) << linuxOnly << " missing from:\n" << help;
  }
  for (const char* windowsOnly : {"SERIALCOMM", "friendly_name"}) {
    EXPECT_EQ(help.find(windowsOnly), std::string::npos) << windowsOnly;
  }
}

}  // namespace
