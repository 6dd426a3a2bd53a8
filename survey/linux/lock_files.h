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

  // Lists one more directory, the next in the order they are looked in.
  void Add(const std::filesystem::path& dir);

  // Whether a file `fileName` may stand in the `dirIndex`-th directory:
  // false only when that directory was listed and the name was not in it.
  bool MayHold(std::size_t dirIndex, std::string_view fileName) const;

  // What kept a directory from being listed when that was no answer at all
  // (out of descriptors, out of memory): a pass that meets it cannot vouch
  // for any port. Nothing when nothing did.
  const std::optional<std::string>& Failure() const { return failure_; }

 private:
  // Per directory, its lock files' names, sorted; nothing for a directory
  // that could not be listed, where every name must still be tried.
  std::vector<std::optional<std::vector<std::string>>> names_;
  std::optional<std::string> failure_;
};

// What the lock files on one port claim.
struct LockClaim {
  // From what tells least to what tells most.
  enum class Kind {
    kNone,        // no lock file names a live process but us
    kUnchecked,   // one could not be looked for (out of descriptors, a failing disk): no
                  // proof that there is none
    kUnreadable,  // one stands there that we may not read: somebody's claim, but whose is unknown
    kLive,        // one names `pid`, which is alive
  };
  Kind kind = Kind::kNone;
  pid_t pid = 0;  // for kLive
  // For kUnreadable and kUnchecked: which file, and the system's reason.
  std::string detail;

  bool operator==(const LockClaim&) const = default;
};

// What a lock file on the port, named by its kernel name, claims in any of
// the directories: the first live process other than `self` one names, in
// the first directory's first; failing that, a file we may not read; then
// one we could not look for. We never write lock files, so one naming us is
// a stale file whose pid has come round again. Given a listing of the same
// directories, only the files it shows are read.
LockClaim LockClaimOn(std::string_view kernelName,
                      const std::vector<std::filesystem::path>& lockDirs, pid_t self,
                      const LockFileListing* listing = nullptr);

}  // namespace survey::linux_ports
