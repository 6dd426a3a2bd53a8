// What a port is: the device behind it, as far as the system tells. Every
// field is optional; a system or a device that tells nothing leaves it empty.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace survey {

struct UsbDetails {
  std::optional<std::string> vendorId;   // 4 lower-case hex digits, "0403"
  std::optional<std::string> productId;  // likewise, "6001"
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
  std::optional<std::string> serialNumber;
  std::optional<int> interfaceNumber;

  bool operator==(const UsbDetails&) const = default;
};

struct PortDetails {
  // The driver's name: the kernel's on Linux ("ftdi_sio"), the driver
  // service on Windows ("usbser").
  std::optional<std::string> driver;
  std::optional<UsbDetails> usb;  // only for a port on a USB device
  std::vector<std::string> byId;  // stable names that lead to the port
  std::vector<std::string> byPath;
  // The two below are empty unless given, so that the fields above can be
  // given alone. The system's own name for the device, as Windows's device
  // manager shows it: "USB Serial Device (COM3)".
  std::optional<std::string> friendlyName = std::nullopt;
  // The maker of a device that is not on USB, as the system names it; a USB
  // device's is in `usb`.
  std::optional<std::string> manufacturer = std::nullopt;

  bool operator==(const PortDetails&) const = default;
  bool Empty() const { return *this == PortDetails{}; }
};

// A short name for the port, one rule wherever a device is named in a line:
// the USB product, else the USB manufacturer with the VID:PID, else the
// system's name for the device, else the driver (with the VID:PID of a USB
// device), else empty.
std::string DescriptionOf(const PortDetails& details);

}  // namespace survey
