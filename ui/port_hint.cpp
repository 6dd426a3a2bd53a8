#include "ui/port_hint.h"

#include "survey/printable.h"

namespace ui {

namespace {

// Values come from devices and processes: a newline in one would forge a
// line of the tip.
void AddLine(std::string& text, const std::string& label, const std::string& value) {
  if (!text.empty()) text += "\n";
  text += label + ": " + survey::Printable(value);
}

void AddLine(std::string& text, const std::string& label, const std::optional<std::string>& value) {
  if (value) AddLine(text, label, *value);
}

// Every listed port has a tip, so that resting on one never looks broken:
// one the system tells nothing of says so.
std::string OrNothingKnown(std::string text) { return text.empty() ? "Details: none known" : text; }

std::string DetailLines(const survey::PortDetails& details) {
  std::string text;
  AddLine(text, "Name", details.friendlyName);
  AddLine(text, "Manufacturer", details.manufacturer);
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
  return text;
}

}  // namespace

std::string PortHint(const survey::PortDetails& details) {
  return OrNothingKnown(DetailLines(details));
}

std::string PortHint(const survey::PortDetails& details, const survey::PortAnswer& answer,
                     const survey::PassView& view) {
  return PortHint(details, answer, view, survey::ThisUser());
}

std::string PortHint(const survey::PortDetails& details, const survey::PortAnswer& answer,
                     const survey::PassView& view, const survey::Asker& asker) {
  std::string text = DetailLines(details);
  // The holders' names are escaped as they are joined, and as the lines
  // that free the port are made; the rest is ours.
  if (!answer.free) {
    if (!text.empty()) text += "\n";
    text += "In use: " + survey::ReasonText(answer);
  }
  for (const std::string& line : survey::FreeingLines(answer, asker)) {
    text += "\nTo free it: " + line;
  }
  if (view.problem) AddLine(text, "Note", view.problem->detail);
  return OrNothingKnown(std::move(text));
}

}  // namespace ui
