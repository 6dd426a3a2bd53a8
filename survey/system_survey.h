// The device map and port probe of the system the program runs on. One
// implementation file per OS provides these; the build picks it.
#pragma once

#include <memory>

#include "survey/device_map.h"
#include "survey/port_probe.h"

namespace survey {

std::unique_ptr<DeviceMap> MakeSystemDeviceMap();
std::unique_ptr<PortProbe> MakeSystemPortProbe();

}  // namespace survey
