// Which processes have a character device open. Linux keeps no list of a
// device's openers, and a second open of a serial port succeeds, so the only
// way to learn that another program is using a port is to look through every
// process's descriptors in /proc.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <span>
#include <vector>

namespace survey::linux_ports {

// One descriptor that a process has open on a character device. Kept whole,
// not folded into a set of devices, so that who holds a port can be told too.
struct DescriptorHolder {
  dev_t device;
  pid_t pid;
  int fd;
};

// What every process but one had open on character devices at one moment,
// matched by device number: a port opened as /dev/serial/by-id/… or under any
// other name or link is still the same device.
class DeviceHolders {
 public:
  // Reads <procDir>/<pid>/fd for every pid except `self`. Processes that end
  // while being read, and those whose descriptors we may not read (another
  // user's, when we are not root), are left out: the scan never fails.
  static DeviceHolders Scan(const std::filesystem::path& procDir, pid_t self);

  std::span<const DescriptorHolder> HoldersOf(dev_t device) const;

 private:
  std::vector<DescriptorHolder> holders_;  // ordered by device
};

}  // namespace survey::linux_ports
