// A port's device as SetupAPI holds it, under Wine: devices made in the test's
// own prefix, found again by the name of their port. Wine gives such a device
// no parent, so the walk up to a USB device is tried in memory
// (tests/survey/usb_instance_id_test.cpp); here each port's own ID is all
// there is.
#include "survey/windows/port_details.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "device_fixture.h"

namespace {

// COM3 as SERIALCOMM lists a USB modem's port.
survey::PortRecord Com3() { return {3, "COM3", "\\Device\\USBSER000", {}}; }

using survey::PortDetails;
using survey::UsbDetails;
using testing_support::DeviceSpec;
using testing_support::FixtureDevice;

// An Arduino as Windows's own CDC driver installs it: the port is the USB
// device itself, with its own serial number.
DeviceSpec Arduino() {
  return {L"USB\\VID_2341&PID_0043\\75033303031351",
          L"COM3",
          L"USB\\VID_2341&PID_0043&REV_0001",
          L"Arduino Uno (COM3)",
          L"Arduino LLC (www.arduino.cc)",
          L"usbser",
          L"Arduino Uno"};
}

class PortDetailsTest : public ::testing::Test {
 protected:
  void Add(const DeviceSpec& spec) { devices_.push_back(std::make_unique<FixtureDevice>(spec)); }

 private:
  std::vector<std::unique_ptr<FixtureDevice>> devices_;
};

TEST_F(PortDetailsTest, EachPortIsDescribedByTheDeviceThatHoldsItsName) {
  Add(Arduino());
  Add({L"USB\\VID_1209&PID_2201&MI_00\\6&3A1B2C3D&0&0000", L"COM7", L"USB\\VID_1209&PID_2201&MI_00",
       L"USB Serial Device (COM7)", L"Microsoft", L"usbser", L"Pico"});
  Add({L"USB\\VID_067B&PID_2303\\5&2B3C4D5&0&1", L"COM8", L"USB\\VID_067B&PID_2303&REV_0300",
       L"Prolific USB-to-Serial Comm Port (COM8)", L"Prolific", L"Ser2pl", std::nullopt});
  Add({L"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", L"COM9",
       L"FTDIBUS\\COMPORT&VID_0403&PID_6001", L"USB Serial Port (COM9)", L"FTDI", L"FTSER2K",
       std::nullopt});
  Add({L"ACPI\\PNP0501\\1", L"COM2", L"ACPI\\PNP0501", L"Communications Port (COM2)",
       L"(Standard port types)", L"Serial", std::nullopt});
  Add({L"ROOT\\MODEM\\0000", L"COM11", L"ROOT\\MODEM", L"Standard 33600 bps Modem",
       L"(Standard Modem Types)", L"Modem", std::nullopt, &GUID_DEVCLASS_MODEM});
  // A device of another class that holds a port name is no port.
  Add({L"ROOT\\MOUSE\\0000", L"COM12", std::nullopt, L"Serial mouse", std::nullopt, std::nullopt,
       std::nullopt, &GUID_DEVCLASS_MOUSE});

  struct Case {
    const char* port;
    PortDetails expected;
  };
  PortDetails arduino;
  arduino.driver = "usbser";
  arduino.friendlyName = "Arduino Uno (COM3)";
  arduino.usb = UsbDetails{"2341",        "0043",           "Arduino LLC (www.arduino.cc)",
                           "Arduino Uno", "75033303031351", std::nullopt};
  PortDetails composite;
  composite.driver = "usbser";
  composite.friendlyName = "USB Serial Device (COM7)";
  composite.usb = UsbDetails{"1209", "2201", "Microsoft", "Pico", std::nullopt, 0};
  PortDetails madeUpSerial;
  madeUpSerial.driver = "Ser2pl";
  madeUpSerial.friendlyName = "Prolific USB-to-Serial Comm Port (COM8)";
  madeUpSerial.usb =
      UsbDetails{"067b", "2303", "Prolific", std::nullopt, std::nullopt, std::nullopt};
  PortDetails ftdi;
  ftdi.driver = "FTSER2K";
  ftdi.friendlyName = "USB Serial Port (COM9)";
  ftdi.usb = UsbDetails{"0403", "6001", "FTDI", std::nullopt, std::nullopt, std::nullopt};
  PortDetails legacy;
  legacy.driver = "Serial";
  legacy.friendlyName = "Communications Port (COM2)";
  legacy.manufacturer = "(Standard port types)";
  PortDetails modem;
  modem.driver = "Modem";
  modem.friendlyName = "Standard 33600 bps Modem";
  modem.manufacturer = "(Standard Modem Types)";

  const Case cases[] = {
      {"COM3", arduino}, {"com3", arduino}, {"COM7", composite}, {"COM8", madeUpSerial},
      {"COM9", ftdi},    {"COM2", legacy},  {"COM11", modem},    {"COM12", {}},
      {"COM1", {}},  // in SERIALCOMM, with no device at all
  };
  survey::SetupApiPortDetails source;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(source.Of({1, c.port, "\\Device\\Serial0", {}}), c.expected);
  }
}

TEST_F(PortDetailsTest, NamesOutsideTheAnsiCodePageComeBackAsUtf8) {
  DeviceSpec spec = Arduino();
  spec.friendlyName = L"\u4e32\u53e3 \u03a9 (COM3)";
  spec.manufacturer = L"S\u00e9rie";
  Add(spec);
  survey::SetupApiPortDetails source;
  const PortDetails details = source.Of(Com3());
  EXPECT_EQ(details.friendlyName, "\xe4\xb8\xb2\xe5\x8f\xa3 \xce\xa9 (COM3)");
  ASSERT_TRUE(details.usb.has_value());
  EXPECT_EQ(details.usb->manufacturer, "S\xc3\xa9rie");
}

TEST_F(PortDetailsTest, TheDevicesAreListedOnceForAllPortsOfOneListing) {
  survey::SetupApiPortDetails source;
  EXPECT_EQ(source.Of(Com3()), PortDetails());
  // A device that comes after the first question is not seen by this
  // listing's details, as the listing was made before; the next one's are.
  Add(Arduino());
  EXPECT_EQ(source.Of(Com3()), PortDetails());
  EXPECT_EQ(survey::SetupApiPortDetails().Of(Com3()).friendlyName, "Arduino Uno (COM3)");
}

}  // namespace
