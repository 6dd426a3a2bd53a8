/*
 * Binds the survey to Windows, where ports are listed from a device map in the registry.
 */
#include "survey/device_map_win.h"
#include "survey/enumeration.h"
#include "survey/port_details_win.h"
#include "survey/port_probe_win.h"
#include "survey/system_survey.h"

namespace survey {

std::unique_ptr<Lister> MakeSystemLister() {
  // The details go in as a factory: each call makes a fresh object.
  return std::make_unique<MapLister>(std::make_unique<RegistryDeviceMap>(),
                                     [] { return std::make_shared<SetupApiPortDetails>(); });
}

std::unique_ptr<PortProbe> MakeSystemPortProbe() { return std::make_unique<Win32PortProbe>(); }

}  // namespace survey
