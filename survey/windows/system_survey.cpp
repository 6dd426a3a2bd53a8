/*
 * Chooses the Windows classes behind the survey's interfaces; the lister gets a maker of details,
 * not one object, because each keeps its first device list for life.
 */
#include "survey/windows/device_map.h"
#include "survey/enumeration.h"
#include "survey/windows/port_details.h"
#include "survey/windows/port_probe.h"
#include "survey/system_survey.h"

namespace survey {

std::unique_ptr<Lister> MakeSystemLister() {
  return std::make_unique<MapLister>(std::make_unique<RegistryDeviceMap>(),
                                     [] { return std::make_shared<SetupApiPortDetails>(); });
}

std::unique_ptr<PortProbe> MakeSystemPortProbe() { return std::make_unique<Win32PortProbe>(); }

}  // namespace survey
