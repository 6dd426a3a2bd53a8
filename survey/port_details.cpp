#include "survey/port_details.h"

namespace survey {

namespace {

// " 2341:0043" when both halves are known: what identifies a USB device
// when it does not name itself.
std::string UsbIdSuffix(const PortDetails& details) {
  if (!details.usb || !details.usb->vendorId || !details.usb->productId) return {};
  return " " + *details.usb->vendorId + ":" + *details.usb->productId;
}

}  // namespace

std::string DescriptionOf(const PortDetails& details) {
  if (details.usb && details.usb->product) return *details.usb->product;
  if (details.usb && details.usb->manufacturer) {
    return *details.usb->manufacturer + UsbIdSuffix(details);
  }
  if (details.friendlyName) return *details.friendlyName;
  if (details.driver) return *details.driver + UsbIdSuffix(details);
  return {};
}

}  // namespace survey
