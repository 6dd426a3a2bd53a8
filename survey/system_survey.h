// The device map, port probe and port details of the system the program runs
// on. One set of implementation files per OS provides these; the build picks
// it.
#pragma once

#include <memory>

#include "survey/device_map.h"
#include "survey/port_details.h"
#include "survey/port_probe.h"

namespace survey {

std::unique_ptr<DeviceMap> MakeSystemDeviceMap();
std::unique_ptr<PortProbe> MakeSystemPortProbe();
std::unique_ptr<PortDetailsSource> MakeSystemDetailsSource();

}  // namespace survey
