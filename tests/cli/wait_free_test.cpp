// --wait-free over a device map in memory: which port a text names, and
// the waiting until it is free.
#include "cli/wait_free.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli_over_map.h"
#include "memory_details.h"
#include "memory_device_map.h"

namespace {

using testing_support::MapValue;
using testing_support::MemoryDetails;
using testing_support::MemoryDeviceMap;

// In use for its first `busyTries` tries of COM33, then free; every other
// port is free at once.
class LetGoAfter final : public survey::PortProbe {
 public:
  explicit LetGoAfter(int busyTries) : busyTries_(busyTries) {}
  survey::PortAnswer Probe(const survey::PortRecord& record) override {
    tried.push_back(record.name);
    if (record.name == "COM33" && busyTries_ > 0) {
      --busyTries_;
      return {false,
              survey::BusyReason::kHeld,
              {{1234, "minicom", survey::HoldKind::kOpen, "alice"}},
              {}};
    }
    return {true, survey::BusyReason::kUnknown, {}, {}};
  }
  bool SetPassive(bool passive) override {
    this->passive = passive;
    return true;
  }
  std::vector<std::string> tried;
  bool passive = false;

 private:
  int busyTries_;
};

struct Machine {
  MemoryDeviceMap map{
      {{"/dev/ttyS0", "COM1"}, {"/dev/ttyUSB0", "COM33"}, {"/dev/ttyUSB1", "COM34"}}};
  MemoryDetails details{{{"/dev/ttyUSB0", testing_support::FtdiAdapter()}}};
};

constexpr const char* kFreeRow =
    "COM Port  Physical Location  In Use\n"
    "COM33     /dev/ttyUSB0       is free\n"
    "3 COM Ports\n";

TEST(WaitFree, EveryWayOfNamingThePortWaitsForItAloneAndPrintsItsRowOnceFree) {
  const std::string byId = testing_support::FtdiAdapter().byId.front();
  for (const std::string& name :
       {std::string("COM33"), std::string("com33"), std::string("/dev/ttyUSB0"), byId,
        std::string("0403:6001"), std::string("A50285BI")}) {
    SCOPED_TRACE(name);
    Machine machine;
    LetGoAfter probe(1);
    cli::StringOutput out, err;
    EXPECT_EQ(testing_support::RunOverMap({"--wait-free", name}, machine.map, probe,
                                          &machine.details, out, err),
              0);
    EXPECT_EQ(out.Text(), kFreeRow);
    EXPECT_EQ(err.Text(), "");
    EXPECT_EQ(probe.tried, (std::vector<std::string>{"COM33", "COM33"}))
        << "tried until free, and no other port";
  }
}

TEST(WaitFree, TellsItsRowInJsonAndTriesPassivelyWhenAsked) {
  Machine machine;
  LetGoAfter probe(1);
  cli::StringOutput out, err;
  ASSERT_EQ(testing_support::RunOverMap({"--wait-free", "COM33", "--json", "--passive"},
                                        machine.map, probe, &machine.details, out, err),
            0);
  const auto report = nlohmann::json::parse(out.Text());
  ASSERT_EQ(report["ports"].size(), 1u);
  EXPECT_EQ(report["ports"][0]["port"], "COM33");
  EXPECT_EQ(report["ports"][0]["status"], "is free");
  EXPECT_EQ(report["count"], 3);
  EXPECT_TRUE(probe.passive);
}

TEST(WaitFree, GivesUpWithThreeAtTheTimeoutSayingWhatStillHoldsIt) {
  Machine machine;
  LetGoAfter probe(1'000'000);
  cli::StringOutput out, err;
  EXPECT_EQ(testing_support::RunOverMap({"--wait-free", "COM33", "--timeout", "0.3"}, machine.map,
                                        probe, &machine.details, out, err),
            cli::kNoMatch);
  EXPECT_EQ(out.Text(), "");
  EXPECT_EQ(err.Text(),
            "quillmere-cli: COM33 was still in use when the timeout ran out: another program "
            "holds it: minicom (1234, open, user alice)\n");
}

TEST(WaitFree, AnythingButOnePortIsAUsageErrorThatSaysWhichItNamed) {
  struct Case {
    const char* name;
    const char* said;
  };
  const Case cases[] = {
      {"COM99", "--wait-free 'COM99' names no listed port"},
      {"/dev/ttyUSB",
       "--wait-free '/dev/ttyUSB' names 2 ports: COM33 /dev/ttyUSB0, COM34 /dev/ttyUSB1"},
      {"COM\x1b[2J", "--wait-free 'COM\\x1b[2J' names no listed port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    LetGoAfter probe(0);
    cli::StringOutput out, err;
    EXPECT_EQ(testing_support::RunOverMap({"--wait-free", c.name}, machine.map, probe,
                                          &machine.details, out, err),
              cli::kUsageError);
    EXPECT_EQ(out.Text(), "");
    EXPECT_NE(err.Text().find(std::string("quillmere-cli: ") + c.said + "\n"), std::string::npos)
        << err.Text();
    EXPECT_TRUE(probe.tried.empty()) << "no port is tried";
  }
}

}  // namespace
