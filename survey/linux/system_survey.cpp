/*
 * Makes the Linux lister, over sysfs's tty class and /dev, and the Linux port probe, each
 * caller-owned.
 */
#include "survey/system_survey.h"

#include "survey/linux/lister.h"
#include "survey/linux/port_probe.h"

namespace survey {

std::unique_ptr<Lister> MakeSystemLister() {
  return std::make_unique<SysfsLister>("/sys/class/tty", "/dev");
}

std::unique_ptr<PortProbe> MakeSystemPortProbe() { return std::make_unique<LinuxPortProbe>(); }

}  // namespace survey
