#include "survey/port_directory_linux.h"

#include <algorithm>

namespace survey::linux_ports {

// A few hundred ports at most, asked for once each per pass: a scan is as
// quick as an index and needs none kept in step.
const LinuxPort* PortDirectory::FindByPortName(std::string_view portName) const {
  const auto it = std::find_if(ports_.begin(), ports_.end(),
                               [&](const LinuxPort& port) { return port.portName == portName; });
  return it == ports_.end() ? nullptr : &*it;
}

const LinuxPort* PortDirectory::FindByNode(std::string_view node) const {
  const auto it = std::find_if(ports_.begin(), ports_.end(),
                               [&](const LinuxPort& port) { return port.node == node; });
  return it == ports_.end() ? nullptr : &*it;
}

}  // namespace survey::linux_ports
