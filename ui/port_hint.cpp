#include "ui/port_hint.h"

namespace ui {

namespace {

void AddLine(std::string& text, const std::string& label, const std::string& value) {
  if (!text.empty()) text += "\n";
  text += label + ": " + value;
}

void AddLine(std::string& text, const std::string& label, const std::optional<std::string>& value) {
  if (value) AddLine(text, label, *value);
}

}  // namespace

std::string PortHint(const survey::PortDetails& details,
                     const std::vector<survey::PortHolder>& holders) {
  std::string text;
  if (const auto& usb = details.usb) {
    AddLine(text, "Product", usb->product);
    AddLine(text, "Manufacturer", usb->manufacturer);
    AddLine(text, "Serial number", usb->serialNumber);
    if (usb->vendorId && usb->productId) {
      AddLine(text, "USB ID", *usb->vendorId + ":" + *usb->productId);
    } else {
      AddLine(text, "USB vendor ID", usb->vendorId);
      AddLine(text, "USB product ID", usb->productId);
    }
    if (usb->interfaceNumber) AddLine(text, "Interface", std::to_string(*usb->interfaceNumber));
  }
  AddLine(text, "Driver", details.driver);
  for (const std::string& link : details.byId) AddLine(text, "By id", link);
  for (const std::string& link : details.byPath) AddLine(text, "By path", link);
  if (!holders.empty()) AddLine(text, "Held by", survey::HoldersText(holders));
  return text;
}

}  // namespace ui
