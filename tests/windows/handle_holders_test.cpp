#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "port_holder.h"
#include "registry_fixture.h"
#include "survey/handle_holders_win.h"

namespace {

using survey::HoldKind;
using survey::PortHolder;
using survey::windows_ports::HandleHolders;
using survey::windows_ports::NamesDevice;
using survey::windows_ports::OpenHandle;

// Handle names as Windows gives them, and as Wine does: Wine names a COM
// handle by the Unix path behind the port, so a test registers the port under
// that name.
TEST(NamesDevice, MatchesTheDeviceAndNothingThatMerelyLooksLikeIt) {
  struct Case {
    const char* handle;
    const char* device;
    bool same;
  };
  const Case cases[] = {
      {"\\Device\\VCP0", "\\Device\\VCP0", true},
      {"\\Device\\Serial0", "\\Device\\Serial0", true},
      {"\\Device\\SERIAL0", "\\Device\\Serial0", true},    // names are not case-sensitive
      {"\\Device\\Serial0\\", "\\Device\\Serial0", true},  // opened below the device
      {"\\Device\\Serial0\\x", "\\Device\\Serial0", true},
      {"\\Device\\Serial10", "\\Device\\Serial1", false},  // another port's longer name
      {"\\Device\\Serial1", "\\Device\\Serial10", false},
      {"\\Device\\Serial0x", "\\Device\\Serial0", false},
      {"\\Device\\VCP0", "\\Device\\Serial0", false},
      {"\\Device\\Winachsf0", "Winachsf0", true},  // a value name without its directory
      {"\\Device\\Winachsf0", "\\Winachsf0", false},
      {"\\??\\Z:\\dev\\pts\\3", "\\??\\Z:\\dev\\pts\\3", true},
      {"\\??\\Z:\\dev\\pts\\3", "\\??\\Z:\\dev\\pts\\30", false},
      {"\\??\\Z:\\dev\\pts\\30", "\\??\\Z:\\dev\\pts\\3", false},
      {"\\??\\Z:\\dev\\pts\\3", "\\Device\\Serial0", false},
      {"", "\\Device\\Serial0", false},
      {"\\Device\\Serial0", "", false},  // a value with no name names nothing
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamesDevice(c.handle, c.device), c.same) << c.handle << " vs " << c.device;
  }
}

TEST(HandleHolders, EachProcessOnTheDeviceOnceByPidThenTheUnseen) {
  const HandleHolders scan(
      {{40, "\\Device\\VCP0"},
       {12, "\\Device\\VCP0"},
       {40, "\\Device\\VCP0"},
       {40, "\\Device\\Serial0"},
       {77, "\\Device\\VCP01"},
       {90, "\\Device\\vcp0"}},
      {{12, "putty.exe"}, {40, "\xE4\xB8\xB2\xE5\x8F\xA3.exe"}, {77, "other.exe"}}, 0, {});
  EXPECT_EQ(scan.HoldersOf("\\Device\\VCP0"),
            (std::vector<PortHolder>{{12, "putty.exe", HoldKind::kOpen},
                                     {40, "\xE4\xB8\xB2\xE5\x8F\xA3.exe", HoldKind::kOpen},
                                     {90, "", HoldKind::kOpen}}));  // its image could not be read
  EXPECT_EQ(scan.HoldersOf("\\Device\\Serial0"),
            (std::vector<PortHolder>{{40, "\xE4\xB8\xB2\xE5\x8F\xA3.exe", HoldKind::kOpen}}));
  EXPECT_EQ(scan.HoldersOf("\\Device\\Serial1"), std::vector<PortHolder>{});

  const PortHolder unknown{std::nullopt, {}, HoldKind::kUnknown};
  const HandleHolders partial({{12, "\\Device\\VCP0"}}, {{12, "putty.exe"}}, 3, {});
  EXPECT_EQ(partial.HoldersOf("\\Device\\VCP0"),
            (std::vector<PortHolder>{{12, "putty.exe", HoldKind::kOpen}, unknown}));
  EXPECT_EQ(partial.HoldersOf("\\Device\\Serial0"), std::vector<PortHolder>{unknown});
  const HandleHolders failed({}, {}, 0, "the system handle table could not be read");
  EXPECT_EQ(failed.HoldersOf("\\Device\\VCP0"), std::vector<PortHolder>{unknown});
}

bool Lists(const std::vector<PortHolder>& holders, const PortHolder& holder) {
  return std::find(holders.begin(), holders.end(), holder) != holders.end();
}

using HolderScanTest = testing_support::SerialCommTest;

// Wine lets a second open of a held port through, so the probe never asks
// who holds one here; the finder it asks is tested directly.
TEST_F(HolderScanTest, FindsTheProcessThatHasThePortOpen) {
  const std::string held = testing_support::WineNameOf("COM3");
  SerialComm().SetString(held, "COM3");
  SerialComm().SetString(testing_support::WineNameOf("COM1"), "COM1");
  const testing_support::PortHolderProcess holder("COM3");

  survey::windows_ports::PortHolderFinder finder;
  const PortHolder expected{holder.Pid(), "hold_port.exe", HoldKind::kOpen};
  EXPECT_TRUE(Lists(finder.HoldersOf("COM3"), expected));
  EXPECT_TRUE(Lists(finder.HoldersOf("com3"), expected));
  // Nobody holds COM1, and a port Windows has not registered has no device
  // to look for; neither is anyone's, and this process is never its own holder.
  for (const char* port : {"COM1", "COM10"}) {
    for (const PortHolder& found : finder.HoldersOf(port)) {
      EXPECT_EQ(found.how, HoldKind::kUnknown) << port << " " << survey::HolderText(found);
    }
  }
  const HandleHolders scan = HandleHolders::Scan(GetCurrentProcessId());
  EXPECT_TRUE(Lists(scan.HoldersOf(held), expected)) << held;
  const HANDLE own = CreateFileA("\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(own, INVALID_HANDLE_VALUE);
  const std::vector<PortHolder> withOurs =
      HandleHolders::Scan(GetCurrentProcessId()).HoldersOf(held);
  CloseHandle(own);
  for (const PortHolder& found : withOurs) {
    EXPECT_NE(found.pid, std::optional<int>(static_cast<int>(GetCurrentProcessId())));
  }
}

}  // namespace
