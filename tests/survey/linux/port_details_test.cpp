#include "survey/linux/port_details.h"

#include <gtest/gtest.h>

#include <fstream>

#include "survey/linux/com_numbering.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using survey::PortDetails;
using survey::PortRecord;
using survey::SysfsPortDetails;
using survey::UsbDetails;

// A port as a listing names it: the tty's name is its node's below `devDir`.
PortRecord PortAt(const std::string& location, const fs::path& devDir) {
  const std::string relative = fs::path(location).lexically_relative(devDir).generic_string();
  return {1, "COM1", location, survey::linux_ports::KernelNameOfNode(relative)};
}

// A machine as sysfs and udev show it: /sys/devices with the devices behind
// the ttys, /sys/class/tty linking to them, and /dev with the nodes and
// udev's /dev/serial links. Attributes end in a newline, as the kernel's do.
class Machine {
 public:
  Machine() {
    for (const char* dir : {"sys/class/tty", "sys/bus", "dev/serial/by-id", "dev/serial/by-path"}) {
      fs::create_directories(root_.path() / dir);
    }
  }

  fs::path Sys(const std::string& relative) const { return root_.path() / "sys" / relative; }
  fs::path Dev(const std::string& relative) const { return root_.path() / "dev" / relative; }

  // A device directory with attributes; an attribute given as nullptr is a
  // directory standing where the file should be, so that reading it fails.
  fs::path Device(const std::string& relative,
                  std::initializer_list<std::pair<const char*, const char*>> attributes = {}) {
    const fs::path dir = Sys("devices/" + relative);
    fs::create_directories(dir);
    for (const auto& [name, value] : attributes) {
      if (value == nullptr) {
        fs::create_directories(dir / name);
      } else {
        std::ofstream(dir / name) << value;
      }
    }
    return dir;
  }

  void Bind(const fs::path& device, const std::string& bus, const std::string& driver) {
    const fs::path drivers = Sys("bus/" + bus + "/drivers/" + driver);
    fs::create_directories(drivers);
    fs::create_directory_symlink(fs::relative(drivers, device), device / "driver");
    fs::create_directory_symlink(fs::relative(Sys("bus/" + bus), device), device / "subsystem");
  }

  // The tty's class entry and its node in /dev.
  void Tty(const std::string& name, const fs::path& device) {
    const fs::path entry = Sys("class/tty/" + name);
    fs::create_directories(entry);
    fs::create_directory_symlink(fs::relative(device, entry), entry / "device");
    std::ofstream(Dev(name)) << "";
  }

  // A udev link, relative as udev writes it.
  void SerialLink(const std::string& kind, const std::string& name, const std::string& node) {
    fs::create_symlink("../../" + node, Dev("serial/" + kind + "/" + name));
  }

  SysfsPortDetails Source() const {
    return SysfsPortDetails(Sys("class/tty"), root_.path() / "dev");
  }

  PortRecord Port(const std::string& location) const {
    return PortAt(location, root_.path() / "dev");
  }
  PortDetails DetailsOf(const std::string& location) const { return Source().Of(Port(location)); }

 private:
  testing_support::TempDir root_;
};

constexpr const char* kFtdiById = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
constexpr const char* kFtdiByPath = "pci-0000:00:14.0-usb-0:2:1.0-port0";

// The ports of one machine, one of each kind.
void Furnish(Machine& m) {
  // An FTDI adapter: usb-serial puts a port device below the interface.
  m.Device("pci0000:00/0000:00:14.0/usb1/1-2", {{"idVendor", "0403\n"},
                                                {"idProduct", "6001\n"},
                                                {"manufacturer", "FTDI\n"},
                                                {"product", "FT232R USB UART\n"},
                                                {"serial", "A50285BI\n"}});
  m.Device("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", {{"bInterfaceNumber", "00\n"}});
  const fs::path ftdi = m.Device("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0");
  m.Bind(ftdi, "usb-serial", "ftdi_sio");
  m.Tty("ttyUSB0", ftdi);
  m.SerialLink("by-id", kFtdiById, "ttyUSB0");
  m.SerialLink("by-path", kFtdiByPath, "ttyUSB0");

  // A CDC ACM board: the tty hangs on the interface itself. The second
  // port's interface is written "0a", which is 10 and not 0 or an error.
  m.Device("pci0000:00/0000:00:14.0/usb1/1-3", {{"idVendor", "2e8a\n"},
                                                {"idProduct", "000a\n"},
                                                {"manufacturer", "Raspberry Pi\n"},
                                                {"product", "Pico\n"},
                                                {"serial", "E6614103E7\n"}});
  const fs::path acm0 =
      m.Device("pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.2", {{"bInterfaceNumber", "02\n"}});
  const fs::path acm1 =
      m.Device("pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.10", {{"bInterfaceNumber", "0a\n"}});
  m.Bind(acm0, "usb", "cdc_acm");
  m.Bind(acm1, "usb", "cdc_acm");
  m.Tty("ttyACM0", acm0);
  m.Tty("ttyACM1", acm1);
  m.SerialLink("by-id", "usb-Raspberry_Pi_Pico_E6614103E7-if02", "ttyACM0");

  // A legacy UART, behind the port and controller devices the serial core
  // has put between a tty and its UART since Linux 6.5. By-path links name
  // other ports only.
  const fs::path uart = m.Device("platform/serial8250");
  const fs::path controller = m.Device("platform/serial8250/serial8250:0");
  const fs::path port = m.Device("platform/serial8250/serial8250:0/serial8250:0.0");
  m.Bind(uart, "platform", "serial8250");
  m.Bind(controller, "serial-base", "ctrl");
  m.Bind(port, "serial-base", "port");
  m.Tty("ttyS0", port);

  // An adapter whose attributes cannot be read: a vendor that is no hex
  // number, a product id and an interface number that fail to read, an empty
  // manufacturer, no serial number, and no driver bound.
  m.Device("pci0000:00/0000:00:14.0/usb1/1-4", {{"idVendor", "zzzz\n"},
                                                {"idProduct", nullptr},
                                                {"manufacturer", "\n"},
                                                {"product", "USB-Serial Controller\n"}});
  m.Device("pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0", {{"bInterfaceNumber", nullptr}});
  const fs::path odd = m.Device("pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/ttyUSB1");
  m.Tty("ttyUSB1", odd);
}

TEST(SysfsPortDetails, ReadsWhatEachKindOfPortTells) {
  Machine m;
  Furnish(m);
  const auto dev = [&](const std::string& relative) { return m.Dev(relative).string(); };

  UsbDetails ftdi;
  ftdi.vendorId = "0403";
  ftdi.productId = "6001";
  ftdi.manufacturer = "FTDI";
  ftdi.product = "FT232R USB UART";
  ftdi.serialNumber = "A50285BI";
  ftdi.interfaceNumber = 0;

  UsbDetails pico;
  pico.vendorId = "2e8a";
  pico.productId = "000a";
  pico.manufacturer = "Raspberry Pi";
  pico.product = "Pico";
  pico.serialNumber = "E6614103E7";
  pico.interfaceNumber = 2;
  UsbDetails picoSecond = pico;
  picoSecond.interfaceNumber = 10;

  UsbDetails odd;
  odd.product = "USB-Serial Controller";

  struct Case {
    const char* what;
    std::string location;
    PortDetails expected;
  };
  const Case cases[] = {
      {"an FTDI adapter",
       dev("ttyUSB0"),
       {"ftdi_sio",
        ftdi,
        {dev(std::string("serial/by-id/") + kFtdiById)},
        {dev(std::string("serial/by-path/") + kFtdiByPath)}}},
      {"a CDC ACM board",
       dev("ttyACM0"),
       {"cdc_acm", pico, {dev("serial/by-id/usb-Raspberry_Pi_Pico_E6614103E7-if02")}, {}}},
      {"a second port of the board", dev("ttyACM1"), {"cdc_acm", picoSecond, {}, {}}},
      {"a legacy UART", dev("ttyS0"), {"serial8250", std::nullopt, {}, {}}},
      {"an adapter whose attributes cannot be read", dev("ttyUSB1"), {std::nullopt, odd, {}, {}}},
      {"a node no tty stands behind", dev("ttyUSB9"), {}},
      {"a location outside /dev", "\\Device\\Serial0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PortDetails details = m.DetailsOf(c.location);
    EXPECT_EQ(details.driver, c.expected.driver);
    EXPECT_EQ(details.usb.has_value(), c.expected.usb.has_value());
    if (details.usb && c.expected.usb) {
      EXPECT_EQ(details.usb->vendorId, c.expected.usb->vendorId);
      EXPECT_EQ(details.usb->productId, c.expected.usb->productId);
      EXPECT_EQ(details.usb->manufacturer, c.expected.usb->manufacturer);
      EXPECT_EQ(details.usb->product, c.expected.usb->product);
      EXPECT_EQ(details.usb->serialNumber, c.expected.usb->serialNumber);
      EXPECT_EQ(details.usb->interfaceNumber, c.expected.usb->interfaceNumber);
    }
    EXPECT_EQ(details.byId, c.expected.byId);
    EXPECT_EQ(details.byPath, c.expected.byPath);
  }
}

// A listing asks one source for every port: each gets its own links, though
// the source reads udev's directories once.
TEST(SysfsPortDetails, TellsEachPortOfOneListingItsOwnLinks) {
  Machine m;
  Furnish(m);
  const auto dev = [&](const std::string& relative) { return m.Dev(relative).string(); };
  SysfsPortDetails source = m.Source();

  const PortDetails ftdi = source.Of(m.Port(dev("ttyUSB0")));
  const PortDetails board = source.Of(m.Port(dev("ttyACM0")));
  const PortDetails second = source.Of(m.Port(dev("ttyACM1")));
  const PortDetails again = source.Of(m.Port(dev("ttyUSB0")));

  EXPECT_EQ(ftdi.byId, std::vector{dev(std::string("serial/by-id/") + kFtdiById)});
  EXPECT_EQ(ftdi.byPath, std::vector{dev(std::string("serial/by-path/") + kFtdiByPath)});
  EXPECT_EQ(board.byId, std::vector{dev("serial/by-id/usb-Raspberry_Pi_Pico_E6614103E7-if02")});
  EXPECT_TRUE(board.byPath.empty());
  EXPECT_TRUE(second.byId.empty());
  EXPECT_TRUE(second.byPath.empty());
  EXPECT_EQ(again, ftdi);
}

// A port's node is a character device, and so is what udev's links lead to;
// they are matched all the same. /dev/null stands in for the port: it is a
// character device and no serial port.
TEST(SysfsPortDetails, FindsTheLinksToACharacterDevice) {
  Machine m;
  const fs::path port = m.Device("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0");
  m.Tty("ttyUSB0", port);
  fs::remove(m.Dev("ttyUSB0"));
  fs::create_symlink("/dev/null", m.Dev("ttyUSB0"));
  m.SerialLink("by-id", kFtdiById, "ttyUSB0");
  m.SerialLink("by-path", kFtdiByPath, "ttyUSB0");

  const PortDetails details = m.DetailsOf(m.Dev("ttyUSB0").string());

  EXPECT_EQ(details.byId, std::vector{(m.Dev("serial/by-id") / kFtdiById).string()});
  EXPECT_EQ(details.byPath, std::vector{(m.Dev("serial/by-path") / kFtdiByPath).string()});
}

// The walk up from a device stops at the top of the tree it was given: an
// idVendor above it belongs to no port of ours.
TEST(SysfsPortDetails, LooksForTheUsbDeviceInsideTheTreeOnly) {
  testing_support::TempDir outside;
  std::ofstream(outside.path() / "idVendor") << "dead\n";
  const fs::path root = outside.path() / "machine";
  const fs::path device = root / "sys/devices/platform/serial8250";
  fs::create_directories(device);
  fs::create_directories(root / "sys/class/tty/ttyS0");
  fs::create_directory_symlink(device, root / "sys/class/tty/ttyS0/device");

  SysfsPortDetails source(root / "sys/class/tty", root / "dev");
  EXPECT_EQ(source.Of(PortAt((root / "dev/ttyS0").string(), root / "dev")).usb, std::nullopt);
}

}  // namespace
