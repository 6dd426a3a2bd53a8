#include "survey/linux/lister.h"

#include <gtest/gtest.h>

#include <fstream>

#include "problem_printing.h"
#include "temp_dir.h"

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

  survey::Listing List() const { return survey::SysfsLister(ttyDir_, "/dev").List(); }

  // location -> name, in the listing's order
  std::vector<std::pair<std::string, std::string>> Read() const {
    const survey::Listing listing = List();
    EXPECT_EQ(listing.problem, std::nullopt);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const survey::PortRecord& port : listing.ports) {
      EXPECT_EQ(port.name, "COM" + std::to_string(port.number));
      entries.emplace_back(port.location, port.name);
    }
    return entries;
  }

  const fs::path& ttyDir() const { return ttyDir_; }

 private:
  testing_support::TempDir root_;
  fs::path ttyDir_;
};

TEST(SysfsLister, ListsRealPortsByComNumberThenTheUnnumberedByName) {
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
TEST(SysfsLister, WithoutTheTypeAttributeHidesOnlyTheLegacySlots) {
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
// have no row.
TEST(SysfsLister, PortsBeyondTheSpareNumbersAreCountedButTakeNoRow) {
  TtyClassFixture sysfs;
  sysfs.AddPort("ttyS0", 4, TtyClassFixture::kPnpUart);
  for (int index = 0; index < 40; ++index) sysfs.AddPort("ttyS" + std::to_string(32 + index), 4);
  const survey::Listing listing = sysfs.List();

  EXPECT_EQ(listing.count, 41);
  ASSERT_EQ(listing.ports.size(), 32u);
  EXPECT_EQ(listing.ports[0].location, "/dev/ttyS0");
  EXPECT_EQ(listing.ports[0].systemName, "ttyS0");
  for (int number = 225; number <= 255; ++number) {
    const survey::PortRecord* port = listing.Find(number);
    ASSERT_NE(port, nullptr) << number;
    EXPECT_EQ(port->location, "/dev/ttyS" + std::to_string(32 + number - 225));
  }
}

TEST(SysfsLister, SpellsSlashesInDeviceNamesBackIntoTheNodePath) {
  TtyClassFixture sysfs;
  sysfs.AddPort("serial!port0");
  const survey::Listing listing = sysfs.List();
  ASSERT_EQ(listing.ports.size(), 1u);
  EXPECT_EQ(listing.ports[0].location, "/dev/serial/port0");
  EXPECT_EQ(listing.ports[0].systemName, "serial!port0");
}

TEST(SysfsLister, AnEmptyClassListsNothingAndCountsZero) {
  TtyClassFixture sysfs;
  const survey::Listing listing = sysfs.List();
  EXPECT_EQ(listing.problem, std::nullopt);
  EXPECT_EQ(listing.count, 0);
  EXPECT_TRUE(listing.ports.empty());
}

TEST(SysfsLister, IsUnavailableOnlyWhenTheClassCannotBeReadAndSaysWhy) {
  TtyClassFixture sysfs;
  const fs::path missing = sysfs.ttyDir() / "nonexistent";
  const survey::Listing listing = survey::SysfsLister(missing, "/dev").List();
  EXPECT_EQ(listing.problem, (survey::Problem{survey::Problem::Kind::kListing,
                                              missing.string() + ": No such file or directory"}));
}

TEST(SysfsLister, EachListingReadsDetailsOfItsOwn) {
  TtyClassFixture sysfs;
  sysfs.AddPort("ttyUSB0");
  EXPECT_NE(sysfs.List().details, sysfs.List().details);
}

}  // namespace
