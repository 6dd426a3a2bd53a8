#include "survey/usb_instance_id.h"

#include <algorithm>
#include <cctype>

#include "survey/ascii_case.h"

namespace survey {

namespace {

// A walk longer than this is not a port on a USB device; Windows puts at most
// an interface and a bus driver's device between the two.
constexpr std::size_t kLongestWalk = 8;

bool IsHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// `digits` hex digits after `prefix` ("VID_" and "0403"), in lower case, the
// way Linux writes them.
std::optional<std::string> Field(std::string_view token, std::string_view prefix,
                                 std::size_t digits) {
  if (token.size() != prefix.size() + digits ||
      !SameIgnoringAsciiCase(token.substr(0, prefix.size()), prefix)) {
    return std::nullopt;
  }
  std::string value(token.substr(prefix.size()));
  if (!IsHex(value)) return std::nullopt;
  std::transform(value.begin(), value.end(), value.begin(), LowerAscii);
  return value;
}

struct DeviceFields {
  std::optional<std::string> vendorId;
  std::optional<std::string> productId;
  std::optional<int> interfaceNumber;
};

// USB writes the device part with '&' between the fields, FTDI's bus driver
// with '+'; either way the serial number FTDI appends is not a field.
DeviceFields FieldsOf(std::string_view device) {
  DeviceFields fields;
  while (!device.empty()) {
    const std::size_t end = std::min(device.find('&'), device.find('+'));
    const std::string_view token = device.substr(0, end);
    if (auto vid = Field(token, "VID_", 4)) fields.vendorId = std::move(vid);
    if (auto pid = Field(token, "PID_", 4)) fields.productId = std::move(pid);
    // MI_xx is the interface number in hex, as in the USB descriptor.
    if (auto mi = Field(token, "MI_", 2)) fields.interfaceNumber = std::stoi(*mi, nullptr, 16);
    device = end == std::string_view::npos ? std::string_view() : device.substr(end + 1);
  }
  return fields;
}

// Windows writes the device's own serial number as the instance part, and
// makes one up, with '&' in it ("6&2b3c4d5&0&1"), for a device that has none
// or whose serial number it does not trust. Anything but plain visible ASCII
// is not an ID Windows wrote.
std::optional<std::string> SerialNumberOf(const std::string& instance) {
  if (instance.empty() || instance.find('&') != std::string::npos) return std::nullopt;
  const bool plain =
      std::all_of(instance.begin(), instance.end(), [](char c) { return c > ' ' && c < '\x7f'; });
  return plain ? std::optional<std::string>(instance) : std::nullopt;
}

}  // namespace

std::optional<InstanceId> SplitInstanceId(std::string_view id) {
  const std::size_t first = id.find('\\');
  if (first == 0 || first == std::string_view::npos) return std::nullopt;
  const std::size_t second = id.find('\\', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  return InstanceId{std::string(id.substr(0, first)),
                    std::string(id.substr(first + 1, second - first - 1)),
                    std::string(id.substr(second + 1))};
}

std::optional<UsbIdentity> UsbIdentityOf(const std::vector<std::string>& chain) {
  UsbIdentity identity;
  bool found = false;
  for (std::size_t at = 0; at < std::min(chain.size(), kLongestWalk); ++at) {
    const auto id = SplitInstanceId(chain[at]);
    if (!id) break;
    const DeviceFields fields = FieldsOf(id->device);
    if (!fields.vendorId || !fields.productId) break;
    found = true;
    // The device's own IDs, when the walk gets there, over what a bus
    // driver below it wrote.
    identity.usb.vendorId = fields.vendorId;
    identity.usb.productId = fields.productId;
    const bool usb = SameIgnoringAsciiCase(id->enumerator, "USB");
    if (usb && fields.interfaceNumber) {
      if (!identity.usb.interfaceNumber) identity.usb.interfaceNumber = fields.interfaceNumber;
      continue;
    }
    if (usb) {
      identity.usb.serialNumber = SerialNumberOf(id->instance);
      identity.deviceAt = at;
      break;
    }
  }
  if (!found) return std::nullopt;
  return identity;
}

}  // namespace survey
