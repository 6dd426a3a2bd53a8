#include "survey/device_map_linux.h"
#include "survey/port_details_linux.h"
#include "survey/port_probe_linux.h"
#include "survey/system_survey.h"

namespace survey {

std::unique_ptr<DeviceMap> MakeSystemDeviceMap() {
  return std::make_unique<SysfsDeviceMap>("/sys/class/tty", "/dev");
}

std::unique_ptr<PortProbe> MakeSystemPortProbe() { return std::make_unique<LinuxPortProbe>(); }

std::unique_ptr<PortDetailsSource> MakeSystemDetailsSource() {
  return std::make_unique<SysfsPortDetails>("/sys/class/tty", "/dev");
}

}  // namespace survey
