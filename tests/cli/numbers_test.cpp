// quillmere-cli --numbers over a map and a system's kept numbers held in
// memory: the table, the JSON, and how it ends when the map cannot be read.
#include "cli/numbers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli_over_map.h"
#include "memory_details.h"
#include "memory_device_map.h"
#include "never_probed.h"

namespace {

using testing_support::MemoryDeviceMap;

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

Outcome RunNumbers(std::vector<std::string> arguments, MemoryDeviceMap map,
                   const survey::ReservedNumbers& reserved) {
  testing_support::MemoryDetails details;
  details.reserved = reserved;
  testing_support::NeverProbed probe;
  cli::StringOutput out, err;
  const int code = testing_support::RunOverMap(arguments, map, probe, &details, out, err);
  return {code, out.Text(), err.Text()};
}

MemoryDeviceMap PluggedIn() {
  return MemoryDeviceMap({{"\\Device\\Serial0", "COM1"}, {"\\Device\\VCP0", "COM3"}});
}

survey::NumberedDevice Kept(int number, std::string friendlyName, std::string instanceId) {
  survey::NumberedDevice device;
  device.number = number;
  device.portName = "COM" + std::to_string(number);
  device.instanceId = std::move(instanceId);
  device.details.friendlyName = std::move(friendlyName);
  device.details.usb = survey::UsbOfDeviceKey(device.instanceId, {});
  return device;
}

// What a Windows machine that has seen a few boards keeps.
survey::ReservedNumbers SeenBoards() {
  survey::ReservedNumbers reserved;
  reserved.keepsNumbers = true;
  reserved.devices = {Kept(3, "USB Serial Port (COM3)", "USB\\VID_0403&PID_6001\\A50285BI"),
                      Kept(5, "USB-SERIAL CH340 (COM5)", "USB\\VID_1A86&PID_7523\\5&2E0F1A&0&2"),
                      // A name from the registry that would forge a line.
                      Kept(12, "Board\nCOM13   kept   forged", "USB\\VID_2E8A&PID_000A\\E66138")};
  reserved.taken = {1, 2, 3, 5, 9};
  reserved.skipped = {{survey::NumberSkip::Kind::kPortNameType,
                       "the PortName of USB\\VID_2341&PID_0043\\7503 is REG_DWORD, not text: "
                       "left out"}};
  return reserved;
}

TEST(CliNumbers, TellsTheKeptAndTakenNumbersTheNextOneAndWhatWasSkipped) {
  const Outcome plain = RunNumbers({"--numbers"}, PluggedIn(), SeenBoards());
  EXPECT_EQ(plain.code, cli::kListed);
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(
      plain.out,
      "Number  State  Device\n"
      "COM2    taken  no device known\n"
      "COM5    kept   USB-SERIAL CH340 (1a86:7523)\n"
      "COM9    taken  no device known\n"
      "COM12   kept   Board\\x0aCOM13   kept   forged (2e8a:000a, serial E66138)\n"
      "A new device would get COM4\n"
      "note: the PortName of USB\\VID_2341&PID_0043\\7503 is REG_DWORD, not text: left out\n");

  // With --long, each kept device's instance ID: the key to look for, or
  // to remove, in the device manager.
  const Outcome wide = RunNumbers({"--numbers", "--long"}, PluggedIn(), SeenBoards());
  const std::string pad(27, ' ');
  EXPECT_EQ(wide.out.substr(0, wide.out.find("A new")),
            "Number  State  Device" + std::string(53, ' ') +
                "Instance ID\n"
                "COM2    taken  no device known\n"
                "COM5    kept   USB-SERIAL CH340 (1a86:7523)" +
                pad +
                "    "
                "USB\\VID_1A86&PID_7523\\5&2E0F1A&0&2\n"
                "COM9    taken  no device known\n"
                "COM12   kept   Board\\x0aCOM13   kept   forged (2e8a:000a, serial E66138)  "
                "USB\\VID_2E8A&PID_000A\\E66138\n");
}

TEST(CliNumbers, JsonCarriesTheNumbersEachKeptOneWithItsDevice) {
  const Outcome json = RunNumbers({"--json", "--numbers"}, PluggedIn(), SeenBoards());
  EXPECT_EQ(json.code, cli::kListed);
  const auto numbers = nlohmann::json::parse(json.out).at("numbers");
  EXPECT_EQ(numbers.at("keeps_numbers"), true);
  ASSERT_EQ(numbers.at("kept").size(), 2u);
  EXPECT_EQ(numbers.at("kept")[0], nlohmann::json::parse(R"json({
      "number": 5, "port": "COM5",
      "device": {"friendly_name": "USB-SERIAL CH340 (COM5)",
                 "usb": {"vid": "1a86", "pid": "7523"}},
      "instance_id": "USB\\VID_1A86&PID_7523\\5&2E0F1A&0&2"})json"));
  EXPECT_EQ(numbers.at("taken"), nlohmann::json::parse(R"([{"number": 2, "port": "COM2"},
                                                           {"number": 9, "port": "COM9"}])"));
  EXPECT_EQ(numbers.at("next"), nlohmann::json::parse(R"({"number": 4, "port": "COM4"})"));
  EXPECT_EQ(numbers.at("skipped").size(), 1u);
  EXPECT_FALSE(numbers.contains("empty")) << "only where numbers follow kernel names";
}

TEST(CliNumbers, NothingKeptAndEveryNumberInUseAreSaidAsSuch) {
  survey::ReservedNumbers nothing;
  nothing.keepsNumbers = true;
  EXPECT_EQ(RunNumbers({"--numbers"}, PluggedIn(), nothing).out,
            "No COM number is kept or taken beyond the listed ports.\n"
            "A new device would get COM2\n");

  survey::ReservedNumbers full;
  full.keepsNumbers = true;
  for (int number = 1; number <= 255; ++number) full.taken.push_back(number);
  const Outcome json = RunNumbers({"--numbers", "--json"}, PluggedIn(), full);
  EXPECT_TRUE(nlohmann::json::parse(json.out).at("numbers").at("next").is_null());
  EXPECT_NE(RunNumbers({"--numbers"}, PluggedIn(), full)
                .out.find("A new device would get no number: all 255 are in use\n"),
            std::string::npos);
}

TEST(CliNumbers, EndsAsAListingDoesWhenTheMapCannotBeRead) {
  const struct {
    const char* what;
    MemoryDeviceMap map;
    int code;
    const char* said;
  } cases[] = {
      {"unopened", MemoryDeviceMap({}, false), cli::kDeviceMapUnavailable, "Open NG!!\n"},
      {"an entry unread",
       MemoryDeviceMap({{"\\Device\\Odd", "", testing_support::ValueKind::kNotText}}),
       cli::kReadError, "quillmere-cli: Invalid data type for '\\Device\\Odd'\n"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = RunNumbers({"--numbers"}, c.map, SeenBoards());
    EXPECT_EQ(outcome.code, c.code) << c.what;
    EXPECT_EQ(outcome.out, "") << c.what;
    EXPECT_EQ(outcome.err.substr(0, std::string(c.said).size()), c.said) << c.what;
  }
}

TEST(CliNumbers, IsAReportOfItsOwn) {
  const struct {
    std::vector<std::string> arguments;
    const char* said;
  } cases[] = {
      {{"--numbers", "--find"}, "--numbers cannot be used with --find"},
      {{"--watch", "--numbers"}, "--numbers cannot be used with --watch"},
      {{"--numbers", "--wait", "--match", "x"}, "--numbers cannot be used with --wait"},
      {{"--numbers", "--match", "0403"}, "--numbers cannot be used with --match"},
      {{"--wait-free", "COM1", "--numbers"}, "--wait-free cannot be used with --numbers"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = RunNumbers(c.arguments, PluggedIn(), SeenBoards());
    EXPECT_EQ(outcome.code, cli::kUsageError) << ::testing::PrintToString(c.arguments);
    EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
  }
}

}  // namespace
