/*
 * Checks how COM numbers are sorted into listed, kept, taken and free, and which number comes
 * next. The tests fill a ReservedNumbers by hand and pass it with the listed ports to ComNumbers,
 * which is then asked number by number and state by state. The remaining tests call the free
 * functions directly: one reads a number from a port name, one reads taken numbers from database
 * bytes, and two work out a device's name and USB identity. No test shares state with another, so
 * they can run in any order.
 */
#include "survey/com_numbers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using survey::ComNumbers;
using survey::NumberedDevice;
using survey::NumberSkip;
using survey::NumberState;

// The instance ID is built even when no vendor is given, so a device without one still has the
// text "USB\VID_&PID_\5&1&0&2", which the naming test relies on.
NumberedDevice Device(int number, std::string name, std::string vid = {}, std::string pid = {}) {
  NumberedDevice device;
  device.number = number;
  device.portName = "COM" + std::to_string(number);
  device.instanceId = "USB\\VID_" + vid + "&PID_" + pid + "\\5&1&0&2";
  device.details.friendlyName = std::move(name);
  // Without a vendor ID the USB details stay absent, not merely blank, so such a device is named
  // without an identity in brackets.
  if (!vid.empty()) {
    device.details.usb = survey::UsbDetails{};
    device.details.usb->vendorId = vid;
    device.details.usb->productId = pid;
  }
  return device;
}

TEST(ComNumbers, AListedPortStandsOverAKeptDeviceWhichStandsOverTheDatabase) {
  survey::ReservedNumbers reserved;
  reserved.keepsNumbers = true;
  // COM3's device is plugged in, COM5's is not; COM1, COM2 and COM9 are
  // marked, COM2 and COM9 with no device known.
  reserved.devices = {Device(3, "USB Serial Port (COM3)"), Device(5, "USB-SERIAL CH340 (COM5)"),
                      Device(5, "Arduino Uno (COM5)")};
  // Numbers 1, 3 and 5 are marked here and also listed or held by a device, so the cases show
  // which claim wins.
  reserved.taken = {1, 2, 3, 5, 9};
  const ComNumbers numbers(
      {{1, "COM1", "\\Device\\Serial0", {}}, {3, "COM3", "\\Device\\VCP0", {}}}, reserved);
  // COM3 is listed, marked and has a device, yet it answers kListed and KeptFor gives nothing.
  // COM5 is not listed, so its two devices make it kKept. The numbers 0 and 256 answer kFree
  // instead of failing.
  const struct {
    int number;
    NumberState state;
    std::size_t devices;
  } cases[] = {
      {1, NumberState::kListed, 0}, {2, NumberState::kTaken, 0}, {3, NumberState::kListed, 0},
      {4, NumberState::kFree, 0},   {5, NumberState::kKept, 2},  {9, NumberState::kTaken, 0},
      {255, NumberState::kFree, 0}, {0, NumberState::kFree, 0},  {256, NumberState::kFree, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(numbers.StateOf(c.number), c.state) << "COM" << c.number;
    EXPECT_EQ(numbers.KeptFor(c.number).size(), c.devices) << "COM" << c.number;
  }
  EXPECT_EQ(numbers.InState(NumberState::kTaken), (std::vector<int>{2, 9}));
  // 1 and 3 are listed and 2 is taken, which leaves 4 as the lowest free number.
  EXPECT_EQ(numbers.Next(), 4);
}

TEST(ComNumbers, TheNextNumberIsTheLowestFreeOneOnlyWhereTheSystemKeepsNumbers) {
  survey::ReservedNumbers all;
  all.keepsNumbers = true;
  for (int number = 1; number <= survey::kHighestComNumber; ++number) all.taken.push_back(number);
  EXPECT_EQ(ComNumbers({}, all).Next(), std::nullopt) << "every number taken";

  survey::ReservedNumbers none;
  none.keepsNumbers = true;
  // COM1 is listed but not marked as taken, and it still must not be offered.
  EXPECT_EQ(ComNumbers({{1, "COM1", "a", {}}}, none).Next(), 2);

  survey::ReservedNumbers kernelNamed;
  // Nothing is listed or taken here, yet no number is suggested, because keepsNumbers is left
  // unset.
  kernelNamed.fixedNames = std::vector<std::string>(256);
  EXPECT_EQ(ComNumbers({}, kernelNamed).Next(), std::nullopt) << "a system that keeps no numbers";
}

// The prefix matches in either case, and the digits must follow it directly, without a leading
// zero. 256 and 1000 still count as numbers here, while a fifth digit is refused. This is stricter
// than ListEntries, which accepts COM04 as 4.
TEST(ComNumbers, OnlyAPlainComNameCarriesANumber) {
  const struct {
    const char* name;
    std::optional<int> number;
  } cases[] = {{"COM5", 5},
               {"com12", 12},
               {"COM255", 255},
               {"COM256", 256},
               {"COM1000", 1000},
               {"COM10000", std::nullopt},
               {"COM0", std::nullopt},
               {"COM05", std::nullopt},
               {"COM", std::nullopt},
               {"LPT1", std::nullopt},
               {"COM 5", std::nullopt},
               {"COM5x", std::nullopt},
               {"COM-5", std::nullopt},
               {"", std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(survey::ComNumberOfPortName(c.name), c.number) << '"' << c.name << '"';
  }
}

// Bit n, counted from the lowest bit of the first byte, stands for COM n+1. In the first case 0x05
// in byte 0 gives 1 and 3, 0x01 in byte 1 gives 9, and 0x40 in byte 31 is bit 254, so 255.
TEST(ComNumbers, TheDatabaseIsReadAsFarAsItIsValidAndWhatIsNotIsTold) {
  // Starts from zero bytes and sets the given ones; each position must be below size, as the index
  // is not checked.
  const auto bits = [](std::initializer_list<std::pair<std::size_t, char>> set, std::size_t size) {
    std::string bytes(size, '\0');
    for (const auto& [at, value] : set) bytes[at] = value;
    return bytes;
  };
  // A short database is still read as far as it goes, and bytes after the 32nd add no numbers;
  // both are told once. An empty one is neither read nor told.
  const struct {
    const char* what;
    std::string database;
    std::vector<int> taken;
    std::size_t told;
  } cases[] = {
      {"32 bytes", bits({{0, '\x05'}, {1, '\x01'}, {31, '\x40'}}, 32), {1, 3, 9, 255}, 0},
      {"bit 255 is COM256", bits({{31, '\x80'}}, 32), {}, 1},
      {"short", bits({{0, '\x02'}}, 1), {2}, 1},
      {"long", bits({{0, '\x01'}, {32, '\xff'}}, 40), {1}, 1},
      {"empty", "", {}, 0},
  };
  for (const auto& c : cases) {
    std::vector<NumberSkip> skipped;
    EXPECT_EQ(survey::TakenNumbersOf(c.database, skipped), c.taken) << c.what;
    EXPECT_EQ(skipped.size(), c.told) << c.what;
    // Bit 255 is told under this kind too, although its database has the full 32 bytes.
    for (const NumberSkip& skip : skipped) {
      EXPECT_EQ(skip.kind, NumberSkip::Kind::kDatabaseLength) << c.what;
    }
  }
}

// The bracketed port is dropped from the end of the name, but other brackets such as "(V.92)"
// stay.
TEST(ComNumbers, ADeviceIsNamedWithoutItsPortAndWithItsUsbIdentity) {
  NumberedDevice withSerial = Device(7, "FT232R USB UART", "0403", "6001");
  withSerial.details.usb->serialNumber = "A50285BI";
  NumberedDevice nameless = Device(8, "");
  // Device stores even an empty name, so it is reset here to reach the fallback to the instance
  // ID.
  nameless.details.friendlyName.reset();
  const struct {
    NumberedDevice device;
    const char* name;
  } cases[] = {
      {Device(5, "USB-SERIAL CH340 (COM5)", "1a86", "7523"), "USB-SERIAL CH340 (1a86:7523)"},
      {withSerial, "FT232R USB UART (0403:6001, serial A50285BI)"},
      {Device(2, "Communications Port (COM2)"), "Communications Port"},
      {Device(2, "Modem (V.92)"), "Modem (V.92)"},
      {nameless, "USB\\VID_&PID_\\5&1&0&2"},
  };
  for (const auto& c : cases) EXPECT_EQ(survey::DeviceNameOf(c.device), c.name);
}

TEST(ComNumbers, ADeviceKeysUsbIdentityComesFromItsInstanceIdElseItsHardwareIds) {
  const auto usb = [](const char* vid, const char* pid, std::optional<std::string> serial) {
    survey::UsbDetails details;
    details.vendorId = vid;
    details.productId = pid;
    details.serialNumber = std::move(serial);
    return std::optional<survey::UsbDetails>(details);
  };
  // The last part of the instance ID is the serial number and keeps its case, while vendor and
  // product IDs come out in lower case.
  EXPECT_EQ(survey::UsbOfDeviceKey("USB\\VID_0403&PID_6001\\A50285BI", {}),
            usb("0403", "6001", "A50285BI"));
  // A last part with ampersands is one Windows generated, so it is not taken for a serial number.
  EXPECT_EQ(survey::UsbOfDeviceKey("USB\\VID_1A86&PID_7523\\5&2E0F1A&0&2", {}),
            usb("1a86", "7523", std::nullopt));
  // The instance ID names no vendor, so the hardware IDs are searched past the first entry; they
  // yield no serial number.
  EXPECT_EQ(survey::UsbOfDeviceKey("SILABSER\\0001\\7&1&0",
                                   {"SILABSER\\ROOT", "USB\\VID_10C4&PID_EA60&REV_0100"}),
            usb("10c4", "ea60", std::nullopt));
  EXPECT_EQ(survey::UsbOfDeviceKey("ACPI\\PNP0501\\1", {"ACPI\\PNP0501", "*PNP0501"}),
            std::nullopt);
}

}  // namespace
