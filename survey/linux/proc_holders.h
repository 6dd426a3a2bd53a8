// Which processes have a character device open. Linux keeps no list of a
// device's openers, and a second open of a serial port succeeds, so the only
// way to learn that another program is using a port is to look through every
// process's descriptors in /proc.
#pragma once

#include <sys/types.h>

#include <compare>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace survey::linux_ports {

// One descriptor that a process has open on a character device. Kept whole,
// not folded into a set of devices, so that who holds a port can be told too.
struct DescriptorHolder {
  dev_t device;
  dev_t fileSystem;  // of the node it was opened through: which devpts, for a pty
  pid_t pid;
  int fd;

  bool operator==(const DescriptorHolder&) const = default;
};

// A lock on a file, as /proc/locks lists it: flocks, POSIX record locks and
// open file description locks alike. The file is named by its file system's
// device and its inode, which is what a port's node has in common with every
// link to it.
struct FileLock {
  dev_t fileSystem;
  ino_t inode;
  pid_t pid;  // 0 when the kernel does not name the owner

  bool operator==(const FileLock&) const = default;
};

// The held lock that one line of /proc/locks tells of, if any. Locks still
// waited for ("->") hold nothing yet, and leases and delegations are not
// locks on the contents.
std::optional<FileLock> ParseProcLockLine(std::string_view line);
// The held locks in the text of /proc/locks.
std::vector<FileLock> ParseProcLocks(std::string_view text);

// A file as /proc/locks names it: its file system's device and its inode,
// as stat() gives them.
struct FileId {
  dev_t fileSystem;
  ino_t inode;

  auto operator<=>(const FileId&) const = default;
};

// Any user can fill /proc/locks (a few dozen processes of fcntl locks make
// tens of megabytes), so it is read so far and no further.
inline constexpr std::size_t kLongestLockList = 16 << 20;

// What every process but one had open on character devices at one moment,
// matched by device number: a port opened as /dev/serial/by-id/… or under any
// other name or link is still the same device. Also the locks held on files
// at that moment, which, unlike descriptors, the kernel shows for every
// process to every user.
class DeviceHolders {
 public:
  // Reads <procDir>/<pid>/fd for every pid except `self` (and the tables of
  // its threads, when its first thread has ended and left its own empty),
  // and of <procDir>/locks, at most `lockListLimit` bytes, keeping the locks
  // on `lockedFiles` alone (the ports' nodes): the rest cannot matter. Processes
  // that end while being read are passed over; those whose descriptors we may
  // not read (another user's, when we are not root) are counted. Anything
  // else that stops the scan from looking everywhere it must is a failure,
  // told by Failure().
  static DeviceHolders Scan(const std::filesystem::path& procDir, pid_t self,
                            std::vector<FileId> lockedFiles = {},
                            std::size_t lockListLimit = kLongestLockList);

  // The descriptors open on a port's node: those on its device number, for a
  // serial device opened by any name. Pseudo-terminals of every devpts
  // instance (each container, each terminal server) share their numbers, so
  // for those the node's file system must match too.
  std::vector<DescriptorHolder> HoldersOf(dev_t device, dev_t fileSystem) const;

  // The owners of the locks on a file, given as stat() gives its st_dev and
  // st_ino; `self`'s locks are left out, and 0 stands for an owner the
  // kernel does not name.
  std::vector<pid_t> LockersOf(dev_t fileSystem, ino_t inode) const;
  // Whether <procDir>/locks was read whole; when not, what kept it from us.
  bool LocksRead() const { return !locksFailure_.has_value(); }
  std::string LocksFailure() const { return locksFailure_.value_or(std::string()); }
  // Whether LockersOf tells every lock on the file: the list was read whole
  // and the file was among those asked about.
  bool LocksKnownFor(dev_t fileSystem, ino_t inode) const;

  // How many processes kept their descriptors from us, and which.
  int UnreadableProcesses() const { return static_cast<int>(unreadable_.size()); }
  const std::vector<pid_t>& UnreadablePids() const { return unreadable_; }
  // Whether /proc hides other users' processes altogether (hidepid=2): the
  // first process, which every system has, cannot be seen.
  bool OthersHidden() const { return othersHidden_; }
  // Whether something kept the scan from looking everywhere, and what.
  bool Failed() const { return failure_.has_value(); }
  std::string Failure() const { return failure_.value_or(std::string()); }

 private:
  std::vector<DescriptorHolder> holders_;  // ordered by device
  std::vector<FileLock> locks_;
  std::vector<FileId> lockedFiles_;  // sorted
  std::optional<std::string> locksFailure_{"it was not read"};
  std::vector<pid_t> unreadable_;
  bool othersHidden_ = false;
  std::optional<std::string> failure_;
};

}  // namespace survey::linux_ports
