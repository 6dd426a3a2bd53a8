// The ports the last listing found, each parsed once: what the probe and the
// details source need to know of a port is looked up here by the name or
// location the table shows, never worked out again from those strings.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace survey::linux_ports {

struct LinuxPort {
  std::string kernelName;  // as sysfs names it: "ttyUSB0", "ttyS!1"
  std::string node;        // the value name, the location: "/dev/ttyUSB0"
  std::string portName;    // the data: "COM33"
  int comNumber = 0;       // 0 when the port is counted but not listed
  // The tty's device number when it is known already; else DeviceOf reads
  // it from sysfs.
  std::optional<dev_t> device;

  bool operator==(const LinuxPort&) const = default;
};

class PortDirectory {
 public:
  // `ttyClassDir` is where the ports were listed: their device numbers are
  // read from there when asked for.
  void Replace(std::vector<LinuxPort> ports, std::filesystem::path ttyClassDir = {}) {
    ports_ = std::move(ports);
    ttyClassDir_ = std::move(ttyClassDir);
  }

  const std::vector<LinuxPort>& All() const { return ports_; }
  const LinuxPort* FindByPortName(std::string_view portName) const;
  const LinuxPort* FindByNode(std::string_view node) const;

  // The device number the port's node must carry ("188:0" in its sysfs
  // entry's dev). Read only when a pass checks the node, not by a listing,
  // which needs no more than the ports' names: fresh for each check, and four
  // calls a port fewer to list them.
  std::optional<dev_t> DeviceOf(const LinuxPort& port) const;

 private:
  std::vector<LinuxPort> ports_;  // in listing order
  std::filesystem::path ttyClassDir_;
};

}  // namespace survey::linux_ports
