// What Windows tells about the device behind a COM port, read through SetupAPI
// and the configuration manager the way serial libraries commonly read it: the
// present device of the Ports or Modem class, or with the COM-port interface,
// whose hardware key holds the port's name as PortName.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "survey/listing.h"
#include "survey/port_details.h"

namespace survey {

// One listing's: made with it, and gone with it, so that a device plugged
// since the last listing is found by the next.
class SetupApiPortDetails final : public ListingDetails {
 public:
  // The value name (\Device\VCP0) leads to no device: the device tree knows
  // a port by its name. The devices are listed at the first call, once for
  // all the ports of the listing: listing them is what costs, and doing it
  // for each port would make a listing's cost grow with the square of the
  // number of ports.
  PortDetails Of(const PortRecord& port) override;
  // From the registry, not SetupAPI: SetupAPI lists only what is plugged in.
  ReservedNumbers Reserved() override;

 private:
  std::optional<std::map<std::string, PortDetails>> byPortName_;  // names in upper case
};

}  // namespace survey
