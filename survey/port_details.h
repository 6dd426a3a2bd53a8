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
  std::optional<std::string> driver;  // the kernel driver's name, "ftdi_sio"
  std::optional<UsbDetails> usb;      // only for a port on a USB device
  std::vector<std::string> byId;      // stable names that lead to the port
  std::vector<std::string> byPath;

  bool operator==(const PortDetails&) const = default;
  bool Empty() const { return *this == PortDetails{}; }
};

// A short name for the port: the USB product, else the driver, else empty.
std::string DescriptionOf(const PortDetails& details);

class PortDetailsSource {
 public:
  virtual ~PortDetailsSource() = default;

  // The details of the port a device-map entry names by its value name (its
  // "Physical Location"). Never fails: what cannot be read is left out.
  virtual PortDetails DetailsOf(const std::string& location) = 0;
};

// For systems, and tests, that have nothing to tell.
class NoPortDetails final : public PortDetailsSource {
 public:
  PortDetails DetailsOf(const std::string&) override { return {}; }
};

}  // namespace survey
