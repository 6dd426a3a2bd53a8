/*
 * Finds the last listing's ports by name or node, and reads a port's device number from sysfs on
 * demand. Both finders scan in listing order, so the first of two equal entries wins. They return
 * pointers into the stored vector, which the next Replace invalidates.
 */
#include "survey/port_directory_linux.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>

#include "survey/small_file_linux.h"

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

std::optional<dev_t> PortDirectory::DeviceOf(const LinuxPort& port) const {
  // A number already known is returned without touching sysfs; with neither it nor a class
  // directory, the result is empty.
  if (port.device || ttyClassDir_.empty()) return port.device;
  // Longer than any "major:minor".
  constexpr std::size_t kLongestDeviceNumber = 64;
  const auto text =
      Trimmed(ReadSmallFile(ttyClassDir_ / port.kernelName / "dev", kLongestDeviceNumber));
  if (!text) return std::nullopt;
  const auto colon = text->find(':');
  if (colon == std::string::npos) return std::nullopt;
  unsigned major = 0;
  unsigned minor = 0;
  const char* begin = text->data();
  const char* end = begin + text->size();
  const auto majorEnd = std::from_chars(begin, begin + colon, major);
  const auto minorEnd = std::from_chars(begin + colon + 1, end, minor);
  // Each number must fill its side of the colon: "188:0" gives 188 and 0, while "188:" and
  // "188:0x" give nothing.
  if (majorEnd.ec != std::errc() || majorEnd.ptr != begin + colon || minorEnd.ec != std::errc() ||
      minorEnd.ptr != end) {
    return std::nullopt;
  }
  return makedev(major, minor);
}

}  // namespace survey::linux_ports
