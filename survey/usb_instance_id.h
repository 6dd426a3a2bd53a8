// What Windows's device instance IDs tell of a USB device. Pure text work,
// kept apart from SetupAPI so that every shape of ID can be tried in memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "survey/port_details.h"

namespace survey {

// One instance ID taken apart: "USB\VID_0403&PID_6001\A50285BI" has the
// enumerator "USB", the device part "VID_0403&PID_6001" and the instance
// part "A50285BI".
struct InstanceId {
  std::string enumerator;
  std::string device;
  std::string instance;
};
std::optional<InstanceId> SplitInstanceId(std::string_view id);

struct UsbIdentity {
  UsbDetails usb;  // vendor, product, interface and serial number; no strings
  // Which ID of the chain the USB device is, when the chain reached it: the
  // node whose bus-reported description is the device's product string.
  std::optional<std::size_t> deviceAt;
};

// The USB identity of a port's device, from the instance IDs of the device
// and of the devices above it, nearest first. The walk goes up only through
// what stands between a port and its USB device: an interface of a composite
// device (USB\VID_…&PID_…&MI_00\…) or a vendor's bus driver that names the
// vendor and product (FTDIBUS\VID_0403+PID_6001+A50285BIA\0000); anything
// else, a Bluetooth or PCI device, ends it. Nothing when no ID names a USB
// vendor and product.
std::optional<UsbIdentity> UsbIdentityOf(const std::vector<std::string>& chain);

}  // namespace survey
