#include "survey/device_map_win.h"
#include "survey/port_probe_win.h"
#include "survey/system_survey.h"

namespace survey {

std::unique_ptr<DeviceMap> MakeSystemDeviceMap() { return std::make_unique<RegistryDeviceMap>(); }

std::unique_ptr<PortProbe> MakeSystemPortProbe() { return std::make_unique<Win32PortProbe>(); }

}  // namespace survey
