// What sysfs tells about the device behind a tty, read the way serial
// libraries commonly read it: the driver bound to it, and for a port on a
// USB device that device's identity, walking up from the tty's device.
#pragma once

#include <filesystem>
#include <string>

#include "survey/port_details.h"

namespace survey {

class SysfsPortDetails final : public PortDetailsSource {
 public:
  // Both roots are parameters only so tests can point them at fixture trees;
  // the walk up from a device never leaves the tree two levels above the tty
  // class (/sys for /sys/class/tty).
  SysfsPortDetails(std::filesystem::path ttyClassDir, std::filesystem::path devDir);

  // `location` is a node the device map listed, /dev/ttyUSB0.
  PortDetails DetailsOf(const std::string& location) override;

 private:
  std::filesystem::path ttyClassDir_;
  std::filesystem::path devDir_;
};

}  // namespace survey
