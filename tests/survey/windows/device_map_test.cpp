/*
 * Runs the device map against the real SERIALCOMM registry key, which the fixture supplies and the
 * tests fill with values. Most tests write values, list them through ListEntries and compare the
 * rows, the count and the reported problem. The last one instead scans the process's own handle
 * table before and after an open, to see which rights the map's key handle was granted.
 */
#include "survey/windows/device_map.h"

#include <gtest/gtest.h>
#include <winternl.h>

#include <set>

#include "problem_printing.h"
#include "registry_fixture.h"
#include "survey/enumeration.h"

namespace {

using survey::Listing;
using testing_support::SerialCommTest;

// Uses a fresh map each time, so no state carries over from one listing to the next. The map is
// handed over unopened.
Listing ListTheRegistry() {
  survey::RegistryDeviceMap map;
  return survey::ListEntries(map);
}

// The listed ports, as "number:port|location".
std::vector<std::string> PortRows(const Listing& listing) {
  std::vector<std::string> rows;
  for (const survey::PortRecord& port : listing.ports) {
    // The name is printed as the registry spells it, beside the number parsed from it, so "COM04"
    // shows as "4:COM04".
    rows.push_back(std::to_string(port.number) + ":" + port.name + "|" + port.location);
  }
  return rows;
}

using RegistryDeviceMapTest = SerialCommTest;

// Rows come out by port number, not in the order written: COM3 is stored first but follows COM1.
// Numbers run from 1 to 255, so COM0 and COM256 get no row, nor do names with missing or trailing
// characters. The count still covers all ten values, though only four become rows.
TEST_F(RegistryDeviceMapTest, ListsEachPortUnderItsNumberAndCountsEveryValue) {
  const std::pair<const char*, const char*> values[] = {
      {"\\Device\\Serial2", "COM3"},   {"\\Device\\Serial0", "COM1"},
      {"\\Device\\VCP1", "COM255"},    {"\\Device\\VCP0", "COM10"},
      {"\\Device\\Zero", "COM0"},      {"\\Device\\TooBig", "COM256"},
      {"\\Device\\Malformed", "COMx"}, {"\\Device\\Trailing", "COM5a"},
      {"\\Device\\Short", "CO"},       {"\\Device\\PrefixOnly", "COM"},
  };
  for (const auto& [name, port] : values) SerialComm().SetString(name, port);

  const Listing listing = ListTheRegistry();
  EXPECT_EQ(listing.problem, std::nullopt);
  EXPECT_EQ(PortRows(listing),
            (std::vector<std::string>{"1:COM1|\\Device\\Serial0", "3:COM3|\\Device\\Serial2",
                                      "10:COM10|\\Device\\VCP0", "255:COM255|\\Device\\VCP1"}));
  EXPECT_EQ(listing.count, 10);
}

// "COM4" and "COM04" both parse to 4 and so compete for one row. The winner keeps its own spelling
// and location, and the count stays at two.
TEST_F(RegistryDeviceMapTest, TheValueListedLaterTakesARowBothClaim) {
  SerialComm().SetString("\\Device\\First", "COM4");
  SerialComm().SetString("\\Device\\Second", "COM04");
  // "Later" is the registry's own enumeration order, whatever it is.
  const std::vector<std::string> order = testing_support::RawValueNames(SerialComm().Handle());
  // Stops the test here if a value is missing, since order[1] is read next.
  ASSERT_EQ(order.size(), 2u);
  const std::string later = order[1];
  const std::string laterPort = later == "\\Device\\First" ? "COM4" : "COM04";

  const Listing listing = ListTheRegistry();
  EXPECT_EQ(PortRows(listing), (std::vector<std::string>{"4:" + laterPort + "|" + later}));
  EXPECT_EQ(listing.count, 2);
}

// The registry does not enforce the terminator of a REG_SZ value, so a reader has to go by the
// stored size.
TEST_F(RegistryDeviceMapTest, ReadsTextStoredWithoutItsNul) {
  SerialComm().SetWide("\\Device\\Careless", REG_SZ, L"COM7");
  EXPECT_EQ(PortRows(ListTheRegistry()), (std::vector<std::string>{"7:COM7|\\Device\\Careless"}));
}

TEST_F(RegistryDeviceMapTest, AValueThatIsNotTextStopsTheListingNamingIt) {
  SerialComm().SetString("\\Device\\Serial0", "COM1");
  // The length is given explicitly because a string built from the literal alone would end at the
  // first zero byte.
  SerialComm().SetBytes("\\Device\\Odd", REG_DWORD, std::string("\x03\0\0\0", 4));

  const Listing listing = ListTheRegistry();
  EXPECT_EQ(listing.problem, (survey::Problem{survey::Problem::Kind::kEntry,
                                              "Invalid data type for '\\Device\\Odd'"}));
}

// An empty key is a good listing with nothing in it, unlike a missing key, which is a problem of
// its own kind.
TEST_F(RegistryDeviceMapTest, AnEmptyKeyCountsNoPorts) {
  const Listing listing = ListTheRegistry();
  EXPECT_EQ(listing.problem, std::nullopt);
  EXPECT_TRUE(listing.ports.empty());
  EXPECT_EQ(listing.count, 0);
}

TEST_F(RegistryDeviceMapTest, AMissingKeyCannotBeOpened) {
  survey::RegistryDeviceMap elsewhere("\\HARDWARE\\DEVICEMAP\\Quillmere absent");
  EXPECT_FALSE(elsewhere.Open());
  // Close has to be harmless after an Open that failed.
  elsewhere.Close();

  DeleteSerialCommKey();
  const Listing listing = ListTheRegistry();
  EXPECT_EQ(listing.problem->kind, survey::Problem::Kind::kListing);
  EXPECT_TRUE(listing.ports.empty());
}

// The key handles this process holds on SERIALCOMM, with the access each was
// granted.
std::set<std::pair<HANDLE, ACCESS_MASK>> SerialCommHandles() {
  std::set<std::pair<HANDLE, ACCESS_MASK>> handles;
  // Windows hands out handle values in multiples of four, so the scan can step over the rest.
  // Handles at or above kLastHandle would go unseen.
  constexpr ULONG_PTR kHandleStep = 4;
  constexpr ULONG_PTR kLastHandle = 0x10000;
  alignas(UNICODE_STRING) unsigned char buffer[4096];
  // Both the type query and the name query put a UNICODE_STRING at the start of the buffer, so one
  // reader serves both. It returns a copy, because the next query overwrites the buffer.
  const auto text = [&buffer] {
    const auto* string = reinterpret_cast<const UNICODE_STRING*>(buffer);
    // Length counts bytes, not characters: "Key" has a Length of 6, which gives 3.
    return std::wstring(string->Buffer, string->Length / sizeof(wchar_t));
  };
  for (ULONG_PTR value = kHandleStep; value < kLastHandle; value += kHandleStep) {
    const HANDLE handle = reinterpret_cast<HANDLE>(value);
    ULONG length = 0;
    // Names are asked of keys only: asking a pipe's can block.
    if (!NT_SUCCESS(NtQueryObject(handle, ObjectTypeInformation, buffer, sizeof buffer, &length)) ||
        text() != L"Key" ||
        !NT_SUCCESS(NtQueryObject(handle, ObjectNameInformation, buffer, sizeof buffer, &length))) {
      continue;
    }
    const std::wstring name = text();
    constexpr std::wstring_view kSuffix = L"\\DEVICEMAP\\SERIALCOMM";
    // The kernel reports the full object path, so only its end is compared, ignoring case as
    // registry names do. The size check comes first because a shorter name would make the
    // subtraction wrap round.
    if (name.size() < kSuffix.size() ||
        _wcsicmp(name.c_str() + name.size() - kSuffix.size(), kSuffix.data()) != 0) {
      continue;
    }
    PUBLIC_OBJECT_BASIC_INFORMATION basic{};
    if (NT_SUCCESS(NtQueryObject(handle, ObjectBasicInformation, &basic, sizeof basic, &length))) {
      handles.emplace(handle, basic.GrantedAccess);
    }
  }
  return handles;
}

// Windows refuses a standard user write access to HKEY_LOCAL_MACHINE, so a
// map that asked for it would fail to open for everyone but administrators.
// Wine lets everyone write there, so what is checked is the access the open
// handle carries.
TEST_F(RegistryDeviceMapTest, OpensTheKeyForReadingOnly) {
  // The fixture holds a key handle of its own, so handles that were already open are noted and
  // taken away from the later scan.
  const auto before = SerialCommHandles();
  survey::RegistryDeviceMap map;
  ASSERT_TRUE(map.Open());
  // Has to be taken before Close, while the map's handle still exists.
  auto opened = SerialCommHandles();
  for (const auto& handle : before) opened.erase(handle);
  map.Close();

  ASSERT_EQ(opened.size(), 1u) << "one new handle on SERIALCOMM";
  const ACCESS_MASK granted = opened.begin()->second;
  EXPECT_EQ(granted & KEY_QUERY_VALUE, static_cast<ACCESS_MASK>(KEY_QUERY_VALUE));
  // The write rights are listed singly because KEY_WRITE also contains READ_CONTROL, which a
  // handle opened with KEY_READ holds too; testing against KEY_WRITE would fail a read-only
  // handle.
  constexpr ACCESS_MASK kWriteRights =
      KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
  EXPECT_EQ(granted & kWriteRights, 0u) << std::hex << "granted 0x" << granted;
}

}  // namespace
