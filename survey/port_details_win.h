// What Windows tells about the device behind a COM port, read through SetupAPI
// and the configuration manager the way serial libraries commonly read it: the
// present device of the Ports or Modem class, or with the COM-port interface,
// whose hardware key holds the port's name as PortName.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "survey/port_details.h"

namespace survey {

class SetupApiPortDetails final : public PortDetailsSource {
 public:
  // The value name alone (\Device\VCP0) leads to no device: the device tree
  // knows a port by its name.
  PortDetails DetailsOf(const std::string& location) override;

  // The devices are listed at the first call, once for all the ports of a
  // listing, and kept: listing them is what costs, and doing it for each port
  // would make a listing's cost grow with the square of the number of ports.
  PortDetails DetailsOf(const std::string& location, const std::string& portName) override;

 private:
  std::optional<std::map<std::string, PortDetails>> byPortName_;  // names in upper case
};

}  // namespace survey
