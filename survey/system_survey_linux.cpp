#include "survey/device_map_linux.h"
#include "survey/port_details_linux.h"
#include "survey/port_probe_linux.h"
#include "survey/system_survey.h"

namespace survey {

namespace {

constexpr const char* kTtyClassDir = "/sys/class/tty";
constexpr const char* kDevDir = "/dev";

// The system's ports as its device map last listed them, which its probe
// looks them up in: there is one system, so there is one listing.
std::shared_ptr<linux_ports::PortDirectory> SystemDirectory() {
  static const auto directory = std::make_shared<linux_ports::PortDirectory>();
  return directory;
}

}  // namespace

std::unique_ptr<DeviceMap> MakeSystemDeviceMap() {
  return std::make_unique<SysfsDeviceMap>(kTtyClassDir, kDevDir, SystemDirectory());
}

std::unique_ptr<PortProbe> MakeSystemPortProbe() {
  return std::make_unique<LinuxPortProbe>(SystemDirectory());
}

std::unique_ptr<PortDetailsSource> MakeSystemDetailsSource() {
  return std::make_unique<SysfsPortDetails>(kTtyClassDir, kDevDir, SystemDirectory());
}

}  // namespace survey
