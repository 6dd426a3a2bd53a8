#include "survey/port_probe_linux.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "survey/com_numbering_linux.h"

namespace survey {

LinuxPortProbe::LinuxPortProbe(LinuxProbeRoots roots) : roots_(std::move(roots)) {}

void LinuxPortProbe::BeginPass() {}
void LinuxPortProbe::EndPass() {}

bool LinuxPortProbe::CanOpenExclusively(const std::string& portName) {
  const auto kernelName = linux_ports::KernelNameOfPort(portName);
  if (!kernelName) return false;
  const std::string node = (roots_.devDir / *kernelName).string();
  const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (free) ::flock(fd, LOCK_UN);
  int exclusive = 0;
  if (free && ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) free = false;
  ::close(fd);
  return free;
}

}  // namespace survey
