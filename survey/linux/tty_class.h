// What the tty class in sysfs tells of one port by its kernel name.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace survey::linux_ports {

// The device number the port's node must carry ("188:0" in its sysfs
// entry's dev). Read when a pass checks the node, not by a listing, which
// needs no more than the ports' names: fresh for each check, and four calls
// a port fewer to list them.
std::optional<dev_t> TtyDeviceNumber(const std::filesystem::path& ttyClassDir,
                                     std::string_view kernelName);

}  // namespace survey::linux_ports
