// The COM numbers Windows keeps, read from a prefix that holds them: ComDB
// and device keys under Enum as devices that are not plugged in leave them,
// the malformed ones among them.
#include "survey/windows/reserved_numbers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "cli/numbers.h"
#include "cli/options.h"
#include "numbers_fixture.h"
#include "survey/com_numbers.h"

namespace {

using survey::NumberSkip;
using testing_support::ComDbBits;
using testing_support::SeenDevices;

// COM1 and COM3 are plugged in, as SERIALCOMM would list them.
const std::vector<survey::PortRecord> kListed = {{1, "COM1", "\\Device\\Serial0", {}},
                                                 {3, "COM3", "\\Device\\VCP0", {}}};

// Order and repeats are kept, so comparing the result with an expected list also checks in which
// sequence the skips were told.
std::vector<NumberSkip::Kind> KindsOf(const std::vector<NumberSkip>& skipped) {
  std::vector<NumberSkip::Kind> kinds;
  for (const NumberSkip& skip : skipped) kinds.push_back(skip.kind);
  return kinds;
}

TEST(ReservedNumbers, TellsEachNumberAsListedKeptTakenOrFreeAndTheNextOne) {
  // ReadReservedNumbers takes no argument, so the fixture has to be in place before the call. It
  // is named so that it lives to the end of the test.
  const SeenDevices seen;
  const survey::ComNumbers numbers(kListed, survey::windows_ports::ReadReservedNumbers());

  using survey::NumberState;
  EXPECT_EQ(numbers.InState(NumberState::kListed), (std::vector<int>{1, 3}));
  EXPECT_EQ(numbers.InState(NumberState::kKept), (std::vector<int>{5, 6}));
  EXPECT_EQ(numbers.InState(NumberState::kTaken), (std::vector<int>{2, 9}));
  // COM1 and COM3 are listed and COM2 is taken, so 4 is the lowest number in none of the three
  // states above.
  EXPECT_EQ(numbers.Next(), 4);

  EXPECT_EQ(cli::NumbersText(numbers, {}), testing_support::SeenDevices::kTable);
  // Both sides become nlohmann::json, whose objects sort their keys, so key order and spacing do
  // not matter. The order within "kept", "taken" and "skipped" does.
  EXPECT_EQ(nlohmann::json(cli::NumbersJson(numbers)), nlohmann::json::parse(R"json({
      "keeps_numbers": true,
      "kept": [
        {"number": 5, "port": "COM5",
         "device": {"friendly_name": "USB-SERIAL CH340 (COM5)",
                    "usb": {"vid": "1a86", "pid": "7523"}},
         "instance_id": "USB\\VID_1A86&PID_7523\\5&2E0F1A&0&2"},
        {"number": 6, "port": "COM6",
         "device": {"friendly_name": "USB Serial Port (COM6)",
                    "usb": {"vid": "0403", "pid": "6015"}},
         "instance_id": "FTDIBUS\\VID_0403+PID_6015+DN05ABCDA\\0000"}],
      "taken": [{"number": 2, "port": "COM2"}, {"number": 9, "port": "COM9"}],
      "next": {"number": 4, "port": "COM4"},
      "skipped": [
        "the PortName of USB\\VID_10C4&PID_EA60\\0001 is longer than 64 characters: left out",
        "the PortName of USB\\VID_2341&PID_0043\\75033303031351 is REG_DWORD, not text: left out"]
      })json"));
}

// However ComDB is malformed, what of it is valid is used, what is not is
// told, and the device keys are read as ever.
TEST(ReservedNumbers, AMalformedDatabaseIsUsedAsFarAsItIsValid) {
  // 32 bytes and 8 more make 40. A number n is bit (n - 1) % 8 of byte (n - 1) / 8, so byte 36
  // begins at bit 288 and its lowest bit is COM289, past what the database may hold.
  std::string longer = ComDbBits({2, 9}) + std::string(8, '\0');
  longer[36] = '\x01';  // would be COM289
  // By the same rule COM9 is bit 0 of byte 1: two bytes still hold it, one byte loses it. COM256
  // is the last bit of a full 32 bytes, yet it is left out and told as a length fault. A wrong
  // type yields no numbers, although four 0xff bytes read as bits would mark COM1 to COM32. An
  // empty value is told as nothing at all.
  const struct {
    const char* what;
    DWORD type;
    std::string bytes;
    std::vector<int> taken;
    std::vector<NumberSkip::Kind> told;
  } cases[] = {
      {"32 bytes", REG_BINARY, ComDbBits({2, 9}), {2, 9}, {}},
      {"2 bytes",
       REG_BINARY,
       ComDbBits({2, 9}).substr(0, 2),
       {2, 9},
       {NumberSkip::Kind::kDatabaseLength}},
      {"1 byte, COM9 past it",
       REG_BINARY,
       ComDbBits({2, 9}).substr(0, 1),
       {2},
       {NumberSkip::Kind::kDatabaseLength}},
      {"40 bytes", REG_BINARY, longer, {2, 9}, {NumberSkip::Kind::kDatabaseLength}},
      {"COM256 marked", REG_BINARY, ComDbBits({2, 256}), {2}, {NumberSkip::Kind::kDatabaseLength}},
      {"text", REG_SZ, std::string("COM9") + '\0', {}, {NumberSkip::Kind::kDatabaseType}},
      {"a number", REG_DWORD, std::string(4, '\xff'), {}, {NumberSkip::Kind::kDatabaseType}},
      {"empty", REG_BINARY, "", {}, {}},
  };
  for (const auto& c : cases) {
    // Built anew in the loop body, so the fixture of one case is destroyed before the next one
    // writes its own database.
    const SeenDevices seen(std::pair{c.type, c.bytes});
    const survey::ReservedNumbers reserved = survey::windows_ports::ReadReservedNumbers();
    EXPECT_EQ(reserved.taken, c.taken) << c.what;
    std::vector<NumberSkip::Kind> told = KindsOf(reserved.skipped);
    // The two malformed PortNames are told in every case; the database's
    // own faults come first.
    const std::vector<NumberSkip::Kind> devices = {NumberSkip::Kind::kPortNameLength,
                                                   NumberSkip::Kind::kPortNameType};
    // For "2 bytes" this becomes kDatabaseLength, kPortNameLength, kPortNameType. The comparison
    // is in order, so a database fault told after the devices would fail.
    std::vector<NumberSkip::Kind> expected = c.told;
    expected.insert(expected.end(), devices.begin(), devices.end());
    EXPECT_EQ(told, expected) << c.what;
    const survey::ComNumbers numbers(kListed, reserved);
    // The kept numbers come from the device keys, so they stay 5 and 6 even in the cases where the
    // database yields nothing.
    EXPECT_EQ(numbers.InState(survey::NumberState::kKept), (std::vector<int>{5, 6})) << c.what;
  }
}

// No SeenDevices is built and no port is listed, so the reader meets neither a database nor device
// keys.
TEST(ReservedNumbers, WithoutDatabaseOrDeviceKeysNothingIsKeptAndCom1IsNext) {
  const survey::ComNumbers numbers({}, survey::windows_ports::ReadReservedNumbers());
  // Having nothing reserved is not the same as a system that does not keep numbers: the flag must
  // be true even here.
  EXPECT_TRUE(numbers.Reserved().keepsNumbers);
  EXPECT_TRUE(numbers.InState(survey::NumberState::kKept).empty());
  EXPECT_TRUE(numbers.InState(survey::NumberState::kTaken).empty());
  EXPECT_TRUE(numbers.Reserved().skipped.empty());
  EXPECT_EQ(numbers.Next(), 1);
}

}  // namespace
