// quillmere-cli: the survey for terminals and scripts.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "survey/device_map.h"
#include "survey/port_details.h"
#include "survey/port_probe.h"

namespace cli {

enum ExitCode : int {
  kListed = 0,
  kDeviceMapUnavailable = 1,
  kReadError = 2,
  kUsageError = 64,  // EX_USAGE
};

// Runs the command line `arguments` (without the program name) against the
// given map, probe and details, writing the report to `out` and diagnostics
// to `err`.
int Run(const std::vector<std::string>& arguments, survey::DeviceMap& deviceMap,
        survey::PortProbe& probe, survey::PortDetailsSource& details, std::ostream& out,
        std::ostream& err);

// The same, for a system that tells no details of its ports.
int Run(const std::vector<std::string>& arguments, survey::DeviceMap& deviceMap,
        survey::PortProbe& probe, std::ostream& out, std::ostream& err);

}  // namespace cli
