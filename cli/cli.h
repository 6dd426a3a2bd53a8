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
  kCouldNotLook = 4,   // Find could not look where it must; no port was called free
  kUsageError = 64,    // EX_USAGE
  kOutputFailed = 74,  // EX_IOERR: the report could not be written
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

// Makes sure the report reached `out`: `status` when it did, else an error
// on `err` and kOutputFailed.
int FinishOutput(int status, std::ostream& out, std::ostream& err);

}  // namespace cli
