// Whose a process is: for a port held by another user's program, the
// person to ask.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace survey::linux_ports {

// The name of the user the process `pid` runs as (its real user), or the
// number when no name is known for it; empty when the process cannot be
// read, as when it has ended.
std::string UserOfProcess(const std::filesystem::path& procDir, pid_t pid);

// The name of user `uid`, or its number when it has none.
std::string UserName(uid_t uid);

}  // namespace survey::linux_ports
