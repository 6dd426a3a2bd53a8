#include <gtest/gtest.h>

#include <fstream>

#include "recording_display.h"
#include "survey/device_map_linux.h"
#include "survey/enumeration.h"
#include "survey/port_table.h"
#include "temp_dir.h"
#include "vcl/classes.h"
#include "vcl/sysutils.h"

namespace {

namespace fs = std::filesystem;

// A sysfs-like /sys/class/tty: an entry per tty, with a device link when
// hardware stands behind it and a type attribute for UARTs.
class TtyClassFixture {
 public:
  TtyClassFixture() : ttyDir_(root_.path() / "sys/class/tty") { fs::create_directories(ttyDir_); }

  // The device a port sits on, below sys/devices: the bare platform device
  // of legacy UART slots, a UART that PNP found, or a USB interface.
  static constexpr const char* kBareSerial8250 = "platform/serial8250";
  static constexpr const char* kPnpUart = "pnp0/00:05";
  static constexpr const char* kUsbInterface = "pci0000:00/usb1/1-2/1-2:1.0";

  void AddPort(const std::string& name, std::optional<int> uartType = std::nullopt,
               const char* device = kUsbInterface) {
    const fs::path entry = ttyDir_ / name;
    fs::create_directories(entry);
    const fs::path devicePath = root_.path() / "sys/devices" / device;
    fs::create_directories(devicePath);
    fs::create_directory_symlink(devicePath, entry / "device");
    if (uartType) std::ofstream(entry / "type") << *uartType << "\n";
  }
  void AddVirtual(const std::string& name) { fs::create_directories(ttyDir_ / name); }

  // value name -> data, in the map's order
  std::vector<std::pair<std::string, std::string>> Read() {
    survey::SysfsDeviceMap map(ttyDir_, "/dev");
    EXPECT_TRUE(map.Open());
    TStringList names;
    map.GetValueNames(names);
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < names.Count(); ++i)
      entries.emplace_back(names[i], map.ReadString(names[i]));
    map.Close();
    return entries;
  }

  const fs::path& ttyDir() const { return ttyDir_; }

 private:
  testing_support::TempDir root_;
  fs::path ttyDir_;
};

TEST(SysfsDeviceMap, ListsRealPortsByComNumberThenTheUnnumberedByName) {
  TtyClassFixture sysfs;
  sysfs.AddVirtual("tty0");
  sysfs.AddVirtual("ptmx");
  sysfs.AddVirtual("console");
  sysfs.AddPort("ttyS0", 4, TtyClassFixture::kPnpUart);
  // A slot the kernel keeps with no UART behind it.
  sysfs.AddPort("ttyS1", 0, TtyClassFixture::kBareSerial8250);
  sysfs.AddPort("ttyACM1");
  sysfs.AddPort("ttyUSB0");
  sysfs.AddPort("ttyAMA0");
  // Outside the table: the spare numbers, by family in byte order, then
  // index as a number. None may land in a row it does not own, as hvc1 in
  // row 1, abc7 in row 7 or ttyx3 (hexadecimal "x3") in row 3 would.
  for (const char* name : {"ttymxc3", "hvc1", "ttymxc10", "ttyx3", "ttymxc0", "abc7", "ttyUSB32",
                           "ttymxc2", "ttymxc1"}) {
    sysfs.AddPort(name);
  }

  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(sysfs.Read(), (Entries{{"/dev/ttyS0", "COM1"},
                                   {"/dev/ttyUSB0", "COM33"},
                                   {"/dev/ttyACM1", "COM66"},
                                   {"/dev/ttyAMA0", "COM97"},
                                   {"/dev/abc7", "COM225"},
                                   {"/dev/hvc1", "COM226"},
                                   {"/dev/ttyUSB32", "COM227"},
                                   {"/dev/ttymxc0", "COM228"},
                                   {"/dev/ttymxc1", "COM229"},
                                   {"/dev/ttymxc2", "COM230"},
                                   {"/dev/ttymxc3", "COM231"},
                                   {"/dev/ttymxc10", "COM232"},
                                   {"/dev/ttyx3", "COM233"}}));
}

// Kernels before the type attribute leave the legacy slots on the bare
// serial8250 platform device; a UART that firmware or a bus found is real.
TEST(SysfsDeviceMap, WithoutTheTypeAttributeHidesOnlyTheLegacySlots) {
  TtyClassFixture sysfs;
  for (const char* slot : {"ttyS0", "ttyS1", "ttyS2", "ttyS3"}) {
    sysfs.AddPort(slot, std::nullopt, TtyClassFixture::kBareSerial8250);
  }
  sysfs.AddPort("ttyS4", std::nullopt, TtyClassFixture::kPnpUart);
  sysfs.AddPort("ttyS5", std::nullopt, "pci0000:00/0000:00:16.3");
  sysfs.AddPort("ttyUSB0");

  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(sysfs.Read(),
            (Entries{{"/dev/ttyS4", "COM5"}, {"/dev/ttyS5", "COM6"}, {"/dev/ttyUSB0", "COM33"}}));
}

// More ports outside the table than spare numbers: the rest are counted but
// have no row, and no row number can be read from their data.
TEST(SysfsDeviceMap, PortsBeyondTheSpareNumbersAreCountedButTakeNoRow) {
  TtyClassFixture sysfs;
  sysfs.AddPort("ttyS0", 4, TtyClassFixture::kPnpUart);
  for (int index = 0; index < 40; ++index) sysfs.AddPort("ttyS" + std::to_string(32 + index), 4);
  survey::SysfsDeviceMap map(sysfs.ttyDir(), "/dev");
  survey::MemoryPortTable table;
  testing_support::RecordingDisplay display;
  survey::FillPortTable(table, map, display);

  EXPECT_EQ(display.caption, "41 COM Ports");
  EXPECT_EQ(table.Cell(1, 1), "/dev/ttyS0");
  for (int row = 2; row < 225; ++row) EXPECT_EQ(table.Cell(1, row), "") << row;
  for (int row = 225; row <= 255; ++row) {
    EXPECT_EQ(table.Cell(1, row), "/dev/ttyS" + std::to_string(32 + row - 225)) << row;
  }
  const auto* unlisted = map.Directory()->FindByNode("/dev/ttyS71");
  ASSERT_NE(unlisted, nullptr);
  EXPECT_EQ(unlisted->comNumber, 0);
  EXPECT_EQ(StrToIntDef(unlisted->portName.substr(3), 0), 0) << unlisted->portName;
}

TEST(SysfsDeviceMap, SpellsSlashesInDeviceNamesBackIntoTheNodePath) {
  TtyClassFixture sysfs;
  sysfs.AddPort("serial!port0");
  EXPECT_EQ(sysfs.Read().at(0).first, "/dev/serial/port0");
}

TEST(SysfsDeviceMap, AnEmptyClassOpensWithNoEntries) {
  TtyClassFixture sysfs;
  EXPECT_TRUE(sysfs.Read().empty());
}

TEST(SysfsDeviceMap, FailsToOpenOnlyWhenTheClassCannotBeRead) {
  TtyClassFixture sysfs;
  survey::SysfsDeviceMap missing(sysfs.ttyDir() / "nonexistent", "/dev");
  EXPECT_FALSE(missing.Open());
  missing.Close();  // harmless when nothing is open
}

TEST(SysfsDeviceMap, AnUnknownValueReadsAsEmpty) {
  TtyClassFixture sysfs;
  sysfs.AddPort("ttyUSB0");
  survey::SysfsDeviceMap map(sysfs.ttyDir(), "/dev");
  ASSERT_TRUE(map.Open());
  EXPECT_EQ(map.ReadString("/dev/ttyUSB9"), "");
}

}  // namespace
