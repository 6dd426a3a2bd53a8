/*
 * Picks one text for a port; a present but empty string still wins.
 */
#include "survey/port_details.h"

namespace survey {

std::string DescriptionOf(const PortDetails& details) {
  if (details.usb && details.usb->product) return *details.usb->product;
  if (details.friendlyName) return *details.friendlyName;
  return details.driver.value_or(std::string());
}

}  // namespace survey
