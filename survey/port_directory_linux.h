// The ports the last listing found, each parsed once: what the probe and the
// details source need to know of a port is looked up here by the name or
// location the table shows, never worked out again from those strings.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace survey::linux_ports {

struct LinuxPort {
  std::string kernelName;       // as sysfs names it: "ttyUSB0", "ttyS!1"
  std::string node;             // the value name, the location: "/dev/ttyUSB0"
  std::string portName;         // the data: "COM33"
  int comNumber = 0;            // 0 when the port is counted but not listed
  std::optional<dev_t> device;  // the tty's device number, as sysfs tells it

  bool operator==(const LinuxPort&) const = default;
};

class PortDirectory {
 public:
  void Replace(std::vector<LinuxPort> ports) { ports_ = std::move(ports); }

  const std::vector<LinuxPort>& All() const { return ports_; }
  const LinuxPort* FindByPortName(std::string_view portName) const;
  const LinuxPort* FindByNode(std::string_view node) const;

 private:
  std::vector<LinuxPort> ports_;  // in listing order
};

}  // namespace survey::linux_ports
