#include "survey/linux/proc_holders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "survey/linux/directory.h"
#include "survey/linux/small_file.h"

namespace survey::linux_ports {

namespace {

// /proc keeps other entries ("self", "sys", …) beside the numbered processes,
// and "self" would lead back to our own descriptors.
std::optional<int> NumberNamed(std::string_view name) {
  int value = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
  if (error != std::errc() || end != name.data() + name.size() || value < 0) return std::nullopt;
  return value;
}

// A process, or one of its threads, that ended while we looked; or an entry
// that is no descriptor table at all (a tree that is not the kernel's may
// hold anything), which has nothing to hold either.
bool Ended(int error) {
  return error == ENOENT || error == ESRCH || error == ENOTDIR || error == ELOOP;
}
bool Refused(int error) { return error == EACCES || error == EPERM; }

std::string Because(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// One process's descriptors, as one walk of /proc finds them.
class ProcessReader {
 public:
  ProcessReader(int procFd, pid_t pid, std::vector<DescriptorHolder>& holders)
      : procFd_(procFd), pid_(pid), holders_(holders) {}

  enum class Outcome { kRead, kRefused, kFailed };

  // The descriptor table under `dirName` ("1234/fd"); how many entries it had.
  Outcome ReadTable(const std::string& dirName, int& entries) {
    entries = 0;
    const Directory fdDir = Directory::OpenAt(procFd_, dirName.c_str());
    if (!fdDir.IsOpen()) return Settle(errno);
    int statError = 0;
    const int listError = fdDir.ForEach([&](std::string_view name) {
      const auto fd = NumberNamed(name);
      if (!fd) return true;
      ++entries;
      // Following the link stats the open file itself, whatever path it was
      // opened by. Reading the link first, to skip sockets and pipes
      // unstatted, measured slower than statting them. Cached attributes are
      // enough for the type, and they keep a descriptor on a network file
      // from making us wait on its server.
      struct statx target {};
      if (::statx(fdDir.Fd(), name.data(), AT_STATX_DONT_SYNC, STATX_TYPE, &target) != 0) {
        if (Ended(errno) || errno == EBADF) return true;  // closed meanwhile
        statError = errno;
        return false;
      }
      if (S_ISCHR(target.stx_mode)) {
        holders_.push_back({makedev(target.stx_rdev_major, target.stx_rdev_minor),
                            makedev(target.stx_dev_major, target.stx_dev_minor), pid_, *fd});
      }
      return true;
    });
    if (statError != 0) return Settle(statError);
    return listError == 0 ? Outcome::kRead : Settle(listError);
  }

  // The leader's table, or, when it has ended and left the rest of the
  // process running on its threads, theirs: a port opened before the first
  // thread exited is still held, but shows only under task/<tid>/fd. An
  // ended leader's table reads empty to root and is refused to others.
  Outcome Read(std::string_view pidName) {
    const std::string prefix(pidName);
    int entries = 0;
    const Outcome leader = ReadTable(prefix + "/fd", entries);
    if (leader == Outcome::kFailed || (leader == Outcome::kRead && entries > 0)) return leader;
    const std::string taskDirName = prefix + "/task";
    const Directory tasks = Directory::OpenAt(procFd_, taskDirName.c_str());
    if (!tasks.IsOpen()) return Settle(errno) == Outcome::kFailed ? Outcome::kFailed : leader;
    Outcome threads = leader;
    tasks.ForEach([&](std::string_view name) {
      const auto tid = NumberNamed(name);
      if (!tid || *tid == pid_) return true;
      threads = ReadTable(taskDirName + "/" + std::string(name) + "/fd", entries);
      // Threads share one table unless they asked for their own: one look
      // is enough, unless it found nothing.
      return threads == Outcome::kRead && entries == 0;
    });
    return threads;
  }

  int Error() const { return error_; }

 private:
  // An ended process had nothing left to hold; one that would not let us
  // look is a gap in the view; anything else (out of descriptors, out of
  // memory) is a failure to look, not an answer.
  Outcome Settle(int error) {
    if (Ended(error)) return Outcome::kRead;
    if (Refused(error)) return Outcome::kRefused;
    error_ = error;
    return Outcome::kFailed;
  }

  int procFd_;
  pid_t pid_;
  std::vector<DescriptorHolder>& holders_;
  int error_ = 0;
};

template <typename Number>
bool ParseNumber(std::string_view text, Number& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

// "00:19:4": the file system's major and minor in hex, then the inode.
bool ParseFileId(std::string_view text, dev_t& fileSystem, ino_t& inode) {
  const auto first = text.find(':');
  const auto second = text.find(':', first == std::string_view::npos ? first : first + 1);
  if (second == std::string_view::npos) return false;
  unsigned major = 0;
  unsigned minor = 0;
  if (!ParseNumber(text.substr(0, first), major, 16) ||
      !ParseNumber(text.substr(first + 1, second - first - 1), minor, 16) ||
      !ParseNumber(text.substr(second + 1), inode)) {
    return false;
  }
  fileSystem = makedev(major, minor);
  return true;
}

bool ByDevice(const DescriptorHolder& a, const DescriptorHolder& b) { return a.device < b.device; }

bool InHolderOrder(const DescriptorHolder& a, const DescriptorHolder& b) {
  if (a.device != b.device) return a.device < b.device;
  if (a.pid != b.pid) return a.pid < b.pid;
  if (a.fd != b.fd) return a.fd < b.fd;
  return a.fileSystem < b.fileSystem;
}

// Slave ends of pseudo-terminals: Unix 98 ptys (136-143) and the old BSD ones
// (3). Every devpts instance hands out the same numbers.
bool IsPtyDevice(dev_t device) {
  const unsigned number = major(device);
  return number == 3 || (number >= 136 && number <= 143);
}

}  // namespace

DeviceHolders DeviceHolders::Scan(const std::filesystem::path& procDir, pid_t self,
                                  std::vector<FileId> lockedFiles, std::size_t lockListLimit) {
  DeviceHolders scan;
  const Directory proc = Directory::OpenAt(AT_FDCWD, procDir.c_str());
  if (!proc.IsOpen()) {
    scan.failure_ = Because("cannot read " + procDir.string(), errno);
    return scan;
  }
  const int procFd = proc.Fd();
  // Something mounted over /proc, or a /proc of another process namespace,
  // lists none of the processes we share the system with.
  struct stat status {};
  if (::fstatat(procFd, "self", &status, 0) != 0) {
    scan.failure_ = procDir.string() + " does not list this system's processes";
    return scan;
  }
  scan.othersHidden_ = self != 1 && ::faccessat(procFd, "1", F_OK, 0) != 0;

  const int listError = proc.ForEach([&](std::string_view name) {
    const auto pid = NumberNamed(name);
    if (!pid || *pid == 0 || *pid == self) return true;
    ProcessReader reader(procFd, *pid, scan.holders_);
    const auto outcome = reader.Read(name);
    if (outcome == ProcessReader::Outcome::kRefused) scan.unreadable_.push_back(*pid);
    if (outcome == ProcessReader::Outcome::kFailed) {
      scan.failure_ =
          Because("cannot read the open files of process " + std::string(name), reader.Error());
      return false;
    }
    return true;
  });
  if (scan.failure_) return scan;
  if (listError != 0) {
    scan.failure_ = Because("cannot list the processes in " + procDir.string(), listError);
    return scan;
  }
  std::sort(scan.holders_.begin(), scan.holders_.end(), InHolderOrder);
  // Threads that share their process's table show the same descriptors.
  scan.holders_.erase(std::unique(scan.holders_.begin(), scan.holders_.end()), scan.holders_.end());

  std::sort(lockedFiles.begin(), lockedFiles.end());
  scan.lockedFiles_ = std::move(lockedFiles);
  // Lines on other files are dropped as they come, so a list filled to
  // the limit costs no more memory than the ports' own locks.
  const LinesRead read = ForEachLineAt(procFd, "locks", lockListLimit, [&](std::string_view line) {
    const auto lock = ParseProcLockLine(line);
    if (!lock || (lock->pid != 0 && lock->pid == self)) return;
    if (!std::binary_search(scan.lockedFiles_.begin(), scan.lockedFiles_.end(),
                            FileId{lock->fileSystem, lock->inode})) {
      return;
    }
    scan.locks_.push_back(*lock);
  });
  switch (read) {
    case LinesRead::kWhole:
      scan.locksFailure_.reset();
      break;
    case LinesRead::kCut:
      // The locks past the limit are as real as those before it.
      scan.locks_.clear();
      scan.locksFailure_ = "it is longer than " + std::to_string(lockListLimit) + " bytes";
      break;
    case LinesRead::kUnreadable:
      scan.locks_.clear();
      scan.locksFailure_ = "it cannot be read";
      break;
  }
  return scan;
}

std::optional<FileLock> ParseProcLockLine(std::string_view line) {
  // "1: FLOCK  ADVISORY  WRITE 1234 00:19:4 0 EOF"
  std::string_view fields[6];
  std::size_t count = 0;
  while (count < std::size(fields)) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const auto end = std::min(line.find(' '), line.size());
    fields[count++] = line.substr(0, end);
    line.remove_prefix(end);
  }
  if (count < std::size(fields)) return std::nullopt;
  const std::string_view type = fields[1];
  if (type != "FLOCK" && type != "POSIX" && type != "OFDLCK") return std::nullopt;  // and "->"
  FileLock lock{};
  if (!ParseNumber(fields[4], lock.pid)) return std::nullopt;
  if (!ParseFileId(fields[5], lock.fileSystem, lock.inode)) return std::nullopt;
  if (lock.pid < 0) lock.pid = 0;
  return lock;
}

std::vector<FileLock> ParseProcLocks(std::string_view text) {
  std::vector<FileLock> locks;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    if (const auto lock = ParseProcLockLine(text.substr(0, end))) locks.push_back(*lock);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return locks;
}

bool DeviceHolders::LocksKnownFor(dev_t fileSystem, ino_t inode) const {
  return LocksRead() &&
         std::binary_search(lockedFiles_.begin(), lockedFiles_.end(), FileId{fileSystem, inode});
}

std::vector<pid_t> DeviceHolders::LockersOf(dev_t fileSystem, ino_t inode) const {
  std::vector<pid_t> owners;
  for (const FileLock& lock : locks_) {
    if (lock.fileSystem == fileSystem && lock.inode == inode) owners.push_back(lock.pid);
  }
  return owners;
}

std::vector<DescriptorHolder> DeviceHolders::HoldersOf(dev_t device, dev_t fileSystem) const {
  const DescriptorHolder key{device, 0, 0, 0};
  const auto [first, last] = std::equal_range(holders_.begin(), holders_.end(), key, ByDevice);
  std::vector<DescriptorHolder> holders;
  for (auto it = first; it != last; ++it) {
    if (!IsPtyDevice(device) || it->fileSystem == fileSystem) holders.push_back(*it);
  }
  return holders;
}

}  // namespace survey::linux_ports
