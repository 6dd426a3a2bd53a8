/*
 * Runs the command line in process over a device map held in memory and checks the exit code, the
 * output text and the error text together. RunCli gives a run its own streams and returns all
 * three results in an Outcome. Row status comes from the probe, which is asked only under --find.
 * The codes told apart are 0 for a listing or help, 1 for a map that will not open, 2 for an
 * unreadable entry and 64 for wrong usage.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "memory_device_map.h"

namespace {

using testing_support::MapValue;
using testing_support::MemoryDeviceMap;
using testing_support::ValueKind;

class BusyWhenNamed final : public survey::PortProbe {
 public:
  explicit BusyWhenNamed(std::string busy) : busy_(std::move(busy)) {}
  bool CanOpenExclusively(const std::string& port) override {
    ++probes;
    return port != busy_;
  }
  int probes = 0;

 private:
  std::string busy_;
};

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// Map and probe are taken by value, so a caller cannot read the probe's count afterwards. The
// default probe refuses COM33, which makes one row of TwoPorts busy and the other free.
Outcome RunCli(std::vector<std::string> arguments, MemoryDeviceMap map,
               BusyWhenNamed probe = BusyWhenNamed("COM33")) {
  std::ostringstream out, err;
  const int code = cli::Run(arguments, map, probe, out, err);
  return {code, out.str(), err.str()};
}

// Three entries make two rows: from its fourth character "ttymxc0" reads "mxc0", which is no
// number, so it is counted but not listed. COM33 stands before COM1 to show that the output is
// sorted.
MemoryDeviceMap TwoPorts() {
  return MemoryDeviceMap(
      {{"/dev/ttyUSB0", "COM33"}, {"/dev/ttyS0", "COM1"}, {"/dev/ttymxc0", "ttymxc0"}});
}

TEST(Cli, ListsPortsInNumberOrderUnderTheHeadersThenTheCount) {
  const Outcome listed = RunCli({}, TwoPorts());
  EXPECT_EQ(listed.code, 0);
  EXPECT_EQ(listed.out,
            "COM Port  Physical Location  In Use\n"
            "COM1      /dev/ttyS0\n"
            "COM33     /dev/ttyUSB0\n"
            "3 COM Ports\n");
  EXPECT_EQ(listed.err, "");

  // With a status to show, the location is padded to its 17-character header plus two blanks;
  // without one, the row ends at the location.
  const Outcome found = RunCli({"--find"}, TwoPorts());
  EXPECT_EQ(found.out,
            "COM Port  Physical Location  In Use\n"
            "COM1      /dev/ttyS0         is free\n"
            "COM33     /dev/ttyUSB0       in used\n"
            "3 COM Ports\n");
}

// The whole value is compared, so an added or missing key fails too.
TEST(Cli, JsonCarriesTheSameSurvey) {
  const auto listed = nlohmann::json::parse(RunCli({"--json"}, TwoPorts()).out);
  EXPECT_EQ(listed, nlohmann::json::parse(R"({"label": "3 COM Ports", "ports": [
      {"number": 1, "port": "COM1", "location": "/dev/ttyS0", "status": ""},
      {"number": 33, "port": "COM33", "location": "/dev/ttyUSB0", "status": ""}]})"));

  const auto found = nlohmann::json::parse(RunCli({"--json", "--find"}, TwoPorts()).out);
  EXPECT_EQ(found["ports"][0]["status"], "is free");
  EXPECT_EQ(found["ports"][1]["status"], "in used");
}

TEST(Cli, ProbesNothingWithoutFind) {
  // Made here rather than through RunCli, whose copy of the probe would take the count with it.
  BusyWhenNamed probe("");
  MemoryDeviceMap map = TwoPorts();
  std::ostringstream out, err;
  cli::Run({"--json"}, map, probe, out, err);
  EXPECT_EQ(probe.probes, 0);
}

// The header still goes to the output, with dashes where the count would be, and the notice goes
// to the error stream.
TEST(Cli, AnUnopenableMapExitsOneWithTheNotice) {
  const Outcome outcome = RunCli({"--find"}, MemoryDeviceMap({}, /*opens=*/false));
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(outcome.err, "Open NG!!\n");
  EXPECT_EQ(outcome.out, "COM Port  Physical Location  In Use\n--------------\n");

  const auto json = nlohmann::json::parse(RunCli({"--json"}, MemoryDeviceMap({}, false)).out);
  EXPECT_EQ(json["label"], "--------------");
  EXPECT_TRUE(json["ports"].empty());
}

TEST(Cli, AReadErrorExitsTwoWithItsMessageAndNoListing) {
  // The readable entry stands first, so the empty output shows that a good row is not printed once
  // another entry fails.
  const Outcome outcome =
      RunCli({}, MemoryDeviceMap({{"COM1", "COM1"}, {"Odd", "", ValueKind::kNotText}}));
  EXPECT_EQ(outcome.code, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "quillmere-cli: Invalid data type for 'Odd'\n");
}

TEST(Cli, UsageErrorsExit64AndHelpExitsZero) {
  for (const std::string bad : {"--frob", "COM1", "-f"}) {
    const Outcome outcome = RunCli({bad}, TwoPorts());
    EXPECT_EQ(outcome.code, 64) << bad;
    EXPECT_NE(outcome.err.find("usage: quillmere-cli"), std::string::npos);
    EXPECT_EQ(outcome.out, "");
  }
  const Outcome help = RunCli({"--help"}, TwoPorts());
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--find"), std::string::npos);
}

// The byte 0xff never occurs in UTF-8, and nlohmann's dump throws on such text by default. Only
// parsing is checked, not what replaces the byte.
TEST(Cli, JsonSurvivesBytesThatAreNotUtf8) {
  const Outcome outcome = RunCli({"--json"}, MemoryDeviceMap({MapValue{"/dev/tty\xff", "COM2"}}));
  EXPECT_EQ(outcome.code, 0);
  EXPECT_NO_THROW(nlohmann::json::parse(outcome.out));
}

}  // namespace
