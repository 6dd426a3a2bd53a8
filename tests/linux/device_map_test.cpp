#include <gtest/gtest.h>

#include <fstream>

#include "survey/device_map_linux.h"
#include "temp_dir.h"
#include "vcl/classes.h"

namespace {

namespace fs = std::filesystem;

// A sysfs-like /sys/class/tty: an entry per tty, with a device link when
// hardware stands behind it and a type attribute for UARTs.
class TtyClassFixture {
 public:
  TtyClassFixture() : ttyDir_(root_.path() / "sys/class/tty") {
    fs::create_directories(ttyDir_);
    fs::create_directories(root_.path() / "sys/devices/platform/serial8250");
  }

  void AddPort(const std::string& name, std::optional<int> uartType = std::nullopt) {
    const fs::path entry = ttyDir_ / name;
    fs::create_directories(entry);
    fs::create_directory_symlink(root_.path() / "sys/devices/platform/serial8250",
                                 entry / "device");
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
  sysfs.AddPort("ttyS0", 4);
  sysfs.AddPort("ttyS1", 0);  // a slot the kernel keeps with no UART behind it
  sysfs.AddPort("ttyS2");     // type unreadable: kept
  sysfs.AddPort("ttyACM1");
  sysfs.AddPort("ttyUSB0");
  sysfs.AddPort("ttymxc0");
  sysfs.AddPort("ttyUSB32");
  sysfs.AddPort("ttyAMA0");

  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(sysfs.Read(), (Entries{{"/dev/ttyS0", "COM1"},
                                   {"/dev/ttyS2", "COM3"},
                                   {"/dev/ttyUSB0", "COM33"},
                                   {"/dev/ttyACM1", "COM66"},
                                   {"/dev/ttyAMA0", "COM97"},
                                   {"/dev/ttyUSB32", "ttyUSB32"},
                                   {"/dev/ttymxc0", "ttymxc0"}}));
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
