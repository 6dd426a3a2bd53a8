// UUCP lock files: a claim on a serial port that needs no descriptor on it. A
// program that means to use ttyUSB0 writes its pid into LCK..ttyUSB0 in a
// shared lock directory; the claim lasts as long as that process lives.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace survey::linux_ports {

// The pid a lock file's contents name, in either form in use: ASCII decimal
// (usually padded to ten characters and ended by a newline, sometimes followed
// by the program's and the user's names) or the older 4-byte binary int.
// Nothing when they name no process.
std::optional<pid_t> PidInLockFile(std::string_view contents);

// Which lock files the lock directories held at one moment. A pass over a
// few hundred ports lists each directory once instead of trying to open a
// lock file for every port in every directory, nearly all of which fail;
// like the pass's one read of /proc, it is a view of the moment the pass
// began.
class LockFileListing {
 public:
  static LockFileListing Take(const std::vector<std::filesystem::path>& lockDirs);

  // Whether a file `fileName` may stand in the `dirIndex`-th directory:
  // false only when that directory was listed and the name was not in it.
  bool MayHold(std::size_t dirIndex, std::string_view fileName) const;

 private:
  // Per directory, its lock files' names, sorted; nothing for a directory
  // that could not be listed, where every name must still be tried.
  std::vector<std::optional<std::vector<std::string>>> names_;
};

// The live process other than `self` that a lock file on the port, named by
// its kernel name, names in any of the directories; the first directory's
// first. We never write lock files, so one naming us is a stale file whose
// pid has come round again. Given a listing of the same directories, only
// the files it shows are read.
std::optional<pid_t> LiveLockOwner(std::string_view kernelName,
                                   const std::vector<std::filesystem::path>& lockDirs, pid_t self,
                                   const LockFileListing* listing = nullptr);

}  // namespace survey::linux_ports
