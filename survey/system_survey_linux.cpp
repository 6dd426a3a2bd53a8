/*
 * Binds the survey to Linux: ports are listed from sysfs's tty class, with /dev for their nodes.
 */
#include "survey/lister_linux.h"
#include "survey/port_probe_linux.h"
#include "survey/system_survey.h"

namespace survey {

std::unique_ptr<Lister> MakeSystemLister() {
  return std::make_unique<SysfsLister>("/sys/class/tty", "/dev");
}

std::unique_ptr<PortProbe> MakeSystemPortProbe() { return std::make_unique<LinuxPortProbe>(); }

}  // namespace survey
