// UUCP lock files: a claim on a serial port that needs no descriptor on it. A
// program that means to use ttyUSB0 writes its pid into LCK..ttyUSB0 in a
// shared lock directory; the claim lasts as long as that process lives.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace survey::linux_ports {

// The pid a lock file's contents name, in either form in use: ASCII decimal
// (usually padded to ten characters and ended by a newline, sometimes followed
// by the program's and the user's names) or the older 4-byte binary int.
// Nothing when they name no process.
std::optional<pid_t> PidInLockFile(std::string_view contents);

// The live process other than `self` that a lock file on the port, named by
// its kernel name, names in any of the directories; the first directory's
// first. We never write lock files, so one naming us is a stale file whose
// pid has come round again.
std::optional<pid_t> LiveLockOwner(std::string_view kernelName,
                                   const std::vector<std::filesystem::path>& lockDirs, pid_t self);

}  // namespace survey::linux_ports
