// quillmere-cli --numbers on Linux, over a fixture tty class: which kernel
// name each empty number stands for, a block at a time.
#include "cli/numbers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/exit_codes.h"
#include "never_probed.h"
#include "survey/linux/lister.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Ports of three families: ttyS0, ttyUSB1 (ttyUSB0 unplugged) and an
// embedded board's UART, which takes the first of the shared numbers.
struct Listed {
  int code;
  std::string out;
};
// Builds a tty class with one entry per name, each linked to a platform device of its own, and
// runs the command over it in this process. The dev directory is named but never made, so the
// listing must do without device nodes.
Listed NumbersOver(const std::vector<std::string>& ports, std::vector<std::string> arguments) {
  testing_support::TempDir root;
  const fs::path ttyDir = root.path() / "sys/class/tty";
  for (const std::string& port : ports) {
    fs::create_directories(ttyDir / port);
    const fs::path device = root.path() / "sys/devices/platform" / port;
    fs::create_directories(device);
    fs::create_directory_symlink(device, ttyDir / port / "device");
  }
  survey::SysfsLister lister(ttyDir, root.path() / "dev");
  testing_support::NeverProbed probe;
  cli::StringOutput out, err;
  const int code = cli::Run(arguments, lister, probe, out, err);
  EXPECT_EQ(err.Text(), "");
  return {code, out.Text()};
}

TEST(LinuxNumbers, TellsWhichKernelNameEachEmptyNumberStandsForByBlocks) {
  const Listed listed = NumbersOver({"ttyS0", "ttyUSB1", "ttymxc0"}, {"--numbers"});
  EXPECT_EQ(listed.code, cli::kListed);
  // Blocks are 32 numbers wide and ttyUSB has the second, so ttyUSB1 is 33 + 1 = COM34 and splits
  // its block into COM33 alone and COM35-COM64. ttyS0 takes COM1, so the first run opens at COM2.
  // Seven blocks end at 7 * 32 = 224; ttymxc0 gets COM225, which leaves the shared run from
  // COM226.
  EXPECT_EQ(listed.out,
            "Empty          Stands for\n"
            "COM2-COM32     ttyS1-ttyS31\n"
            "COM33          ttyUSB0\n"
            "COM35-COM64    ttyUSB2-ttyUSB31\n"
            "COM65-COM96    ttyACM0-ttyACM31\n"
            "COM97-COM128   ttyAMA0-ttyAMA31\n"
            "COM129-COM160  rfcomm0-rfcomm31\n"
            "COM161-COM192  ttyXRUSB0-ttyXRUSB31\n"
            "COM193-COM224  ttyGS0-ttyGS31\n"
            "COM226-COM255  ports of other families, in name order\n"
            "Linux keeps no numbers: each stands for its kernel name, whether or not that\n"
            "port is there. A new USB adapter takes the lowest free index of its family\n"
            "(ttyUSB, ttyACM), so it gets the first empty number of that family's block.\n");
}

TEST(LinuxNumbers, JsonKeepsNothingHasNoNextAndGivesTheEmptyRuns) {
  const Listed listed = NumbersOver({"ttyUSB1"}, {"--numbers", "--json"});
  const auto numbers = nlohmann::json::parse(listed.out).at("numbers");
  EXPECT_EQ(numbers.at("keeps_numbers"), false);
  EXPECT_EQ(numbers.at("kept"), nlohmann::json::array());
  // Empty even though ttyUSB1 is listed and has number 34.
  EXPECT_EQ(numbers.at("taken"), nlohmann::json::array());
  EXPECT_TRUE(numbers.at("next").is_null());
  const auto& empty = numbers.at("empty");
  // ttyUSB1 splits its block in two, the six other families stay whole, and the shared numbers
  // make one more run: 2 + 6 + 1 = 9.
  ASSERT_EQ(empty.size(), 9u);
  EXPECT_EQ(empty[0],
            nlohmann::json::parse(
                R"({"first": 1, "last": 32, "first_name": "ttyS0", "last_name": "ttyS31"})"));
  EXPECT_EQ(empty[1],
            nlohmann::json::parse(
                R"({"first": 33, "last": 33, "first_name": "ttyUSB0", "last_name": "ttyUSB0"})"));
  // With no ttymxc0 here, the shared run starts at 225. Objects are compared whole, so this one
  // must carry no names: its numbers belong to no single family.
  EXPECT_EQ(empty[8], nlohmann::json::parse(R"({"first": 225, "last": 255})"));
}

}  // namespace
