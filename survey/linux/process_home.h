// What started a process that holds a port, as its control groups tell:
// the service manager puts each service, and each login session, in a group
// named after its unit, and container runtimes put each container in a
// group named after its ID. The names are whatever the groups' creators
// chose, and a delegated subtree lets any user make groups of any name, so
// they are read as claims, not proofs.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "survey/port_holder.h"

namespace survey::linux_ports {

// Longer than a process's group list grows on any system we know of (one
// line per hierarchy, each a path); a longer one is no kernel's.
inline constexpr std::size_t kLongestCgroupList = 16384;

// The unit or container the text of /proc/<pid>/cgroup places a process
// in: the unified hierarchy's line first, then the service manager's own
// (name=systemd) of the older layout; a container also by any other
// hierarchy's path, as runtimes on the older layout name only those. Lines
// that are not of the kernel's form, and names that no service manager or
// runtime would make, tell nothing.
HolderHome ParseCgroupList(std::string_view text);

// The same, read from <procDir>/<pid>/cgroup; empty when it cannot be read,
// is not a regular file, or is longer than kLongestCgroupList.
HolderHome HomeOfProcess(const std::filesystem::path& procDir, pid_t pid);

// What a holder is, by its command and its unit: a getty, a modem manager,
// or a program like any other.
HolderRole RoleOf(std::string_view command, const HolderHome& home);

}  // namespace survey::linux_ports
