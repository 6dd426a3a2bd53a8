/*
 * Checks how a port's USB identity is read from a chain of Windows instance IDs that runs from the
 * port's own device upwards. UsbIdentityOf takes vendor, product and interface from the IDs and
 * the serial number from the USB device's own ID, and reports that device's place in the chain.
 * Chains that are not on USB, or whose IDs are malformed, must give no identity at all.
 * SplitInstanceId, tested last, cuts a single ID into its three parts.
 */
#include "survey/usb_instance_id.h"

#include <gtest/gtest.h>

namespace {

using survey::UsbIdentityOf;

// The expected result in plain values. The sentinel is -1 because 0 is a real answer for both
// numbers: MI_00 is interface 0, and deviceAt 0 is the first entry of the chain.
struct Expected {
  const char* vid;
  const char* pid;
  const char* serial;  // nullptr: none
  int interface;       // -1: none
  int deviceAt;        // -1: the walk did not reach the USB device
};

TEST(UsbInstanceId, TheWalkUpToTheUsbDeviceFindsItsIdentity) {
  struct Case {
    const char* what;
    std::vector<std::string> chain;  // the port's device first, then those above it
    Expected expected;
  };
  // IDs come out in lower case whatever the input, so 067B is expected as 067b. The last row joins
  // two strings because \x013 in one literal would be a single character, not the control
  // character \x01 and the digit 3.
  const Case cases[] = {
      {"a CDC port is the USB device itself",
       {"USB\\VID_2341&PID_0043\\75033303031351", "USB\\ROOT_HUB30\\4&1A2B3C4D&0&0"},
       {"2341", "0043", "75033303031351", -1, 0}},
      {"an interface of a composite device names the interface; its parent the serial number",
       {"USB\\VID_1209&PID_2201&MI_02\\6&3A1B2C3D&0&0002", "USB\\VID_1209&PID_2201\\E6605838",
        "USB\\ROOT_HUB30\\4&1A2B3C4D&0&0"},
       {"1209", "2201", "E6605838", 2, 1}},
      {"FTDI's bus driver stands between the port and the USB device",
       {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "USB\\VID_0403&PID_6001\\A50285BI"},
       {"0403", "6001", "A50285BI", -1, 1}},
      {"a dual FTDI chip: bus driver, interface, device",
       {"FTDIBUS\\VID_0403+PID_6010+FT9A8B7CB\\0000", "USB\\VID_0403&PID_6010&MI_01\\7&1F&0&0001",
        "USB\\VID_0403&PID_6010\\FT9A8B7C"},
       {"0403", "6010", "FT9A8B7C", 1, 2}},
      {"a serial number Windows made up is none",
       {"USB\\VID_067B&PID_2303\\5&2B3C4D5&0&1"},
       {"067b", "2303", nullptr, -1, 0}},
      {"an interface whose device cannot be reached keeps what it names",
       {"USB\\VID_1209&PID_2201&MI_00\\6&3A1B2C3D&0&0000"},
       {"1209", "2201", nullptr, 0, -1}},
      {"a bus driver whose device cannot be reached: FTDI's letter is not the serial number",
       {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000"},
       {"0403", "6001", nullptr, -1, -1}},
      {"interface numbers are hex",
       {"USB\\VID_1209&PID_2201&MI_0A\\6&1&0&000A"},
       {"1209", "2201", nullptr, 10, -1}},
      {"lower-case IDs read the same",
       {"usb\\vid_2341&pid_0043\\7503"},
       {"2341", "0043", "7503", -1, 0}},
      {"the walk stops at the USB device and never climbs to its hub",
       {"USB\\VID_2341&PID_0043\\7503", "USB\\VID_05E3&PID_0610\\HUBSERIAL"},
       {"2341", "0043", "7503", -1, 0}},
      {"a serial number with a control character is not Windows's",
       {std::string("USB\\VID_2341&PID_0043\\75\x01") + "3"},
       {"2341", "0043", nullptr, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto identity = UsbIdentityOf(c.chain);
    // Stops the whole test when there is no identity, since the checks below dereference it.
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->usb.vendorId, c.expected.vid);
    EXPECT_EQ(identity->usb.productId, c.expected.pid);
    // The null check comes first because a std::string must not be built from a null pointer.
    EXPECT_EQ(identity->usb.serialNumber,
              c.expected.serial ? std::optional<std::string>(c.expected.serial) : std::nullopt);
    EXPECT_EQ(identity->usb.interfaceNumber,
              c.expected.interface >= 0 ? std::optional<int>(c.expected.interface) : std::nullopt);
    EXPECT_EQ(identity->deviceAt, c.expected.deviceAt >= 0
                                      ? std::optional<std::size_t>(c.expected.deviceAt)
                                      : std::nullopt);
    EXPECT_FALSE(identity->usb.manufacturer || identity->usb.product) << "the IDs hold no strings";
  }
}

TEST(UsbInstanceId, PortsNotOnUsbHaveNoUsbIdentity) {
  // Among the malformed IDs, 23G1 fails on a digit that is not hex and 02341 on its fifth digit;
  // neither is cut to fit.
  const std::vector<std::vector<std::string>> chains = {
      {},
      {"ACPI\\PNP0501\\0", "ACPI\\PNP0A03\\0"},
      {"PCI\\VEN_8086&DEV_A13D&SUBSYS_00000000&REV_31\\3&11583659&0&B3"},
      // A Bluetooth port on a USB radio: the radio is not the port's device.
      {"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&1&0&000000000000_00000000",
       "BTH\\MS_BTHBRB\\6&1&1&0", "USB\\VID_8087&PID_0A2A\\5&1&0&7"},
      {"ROOT\\PORTS\\0000"},
      {"USB\\VID_2341\\7503"},            // no product
      {"USB\\VID_23G1&PID_0043\\7503"},   // not hex
      {"USB\\VID_02341&PID_0043\\7503"},  // too long
      {"not an instance ID"},
      {"\\VID_2341&PID_0043\\7503"},
  };
  for (const auto& chain : chains) {
    // front() on an empty vector is undefined, so the empty chain gets a label of its own.
    SCOPED_TRACE(chain.empty() ? "(empty)" : chain.front());
    EXPECT_FALSE(UsbIdentityOf(chain).has_value());
  }
}

TEST(UsbInstanceId, AnIdSplitsIntoEnumeratorDeviceAndInstance) {
  // The two backslashes are the cuts, and the middle part keeps its plus signs. The ID at the end
  // has only one backslash, so it has no instance part and is refused.
  const auto id = survey::SplitInstanceId("FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->enumerator, "FTDIBUS");
  EXPECT_EQ(id->device, "VID_0403+PID_6001+A50285BIA");
  EXPECT_EQ(id->instance, "0000");
  EXPECT_FALSE(survey::SplitInstanceId("USB\\VID_0403&PID_6001").has_value());
}

}  // namespace
