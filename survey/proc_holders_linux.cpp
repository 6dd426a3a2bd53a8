#include "survey/proc_holders_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace survey::linux_ports {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// Relative to an open parent, so that a pass does not rebuild and re-walk a
// full path for each of a few hundred processes.
Dir OpenDirAt(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) ::close(fd);
  return Dir(dir);
}

// /proc keeps other entries ("self", "sys", …) beside the numbered processes,
// and "self" would lead back to our own descriptors.
std::optional<int> NumberNamed(std::string_view name) {
  int value = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
  if (error != std::errc() || end != name.data() + name.size() || value < 0) return std::nullopt;
  return value;
}

// False when the process keeps its descriptors from us; one that ended
// meanwhile had none to keep.
bool CollectDescriptors(int procFd, pid_t pid, std::string_view pidName,
                        std::vector<DescriptorHolder>& holders) {
  const std::string fdDirName = std::string(pidName) + "/fd";
  const Dir fdDir = OpenDirAt(procFd, fdDirName.c_str());
  if (!fdDir) return errno != EACCES && errno != EPERM;
  const int fdDirFd = ::dirfd(fdDir.get());
  while (const dirent* entry = ::readdir(fdDir.get())) {
    const auto fd = NumberNamed(entry->d_name);
    if (!fd) continue;
    // Following the link stats the open file itself, whatever path it was
    // opened by. Reading the link first, to skip sockets and pipes unstatted,
    // measured slower than statting them. Cached attributes are enough for
    // the type, and they keep a descriptor on a network file from making us
    // wait on its server.
    struct statx target {};
    if (::statx(fdDirFd, entry->d_name, AT_STATX_DONT_SYNC, STATX_TYPE, &target) != 0) {
      continue;  // closed meanwhile
    }
    if (!S_ISCHR(target.stx_mode)) continue;
    holders.push_back({makedev(target.stx_rdev_major, target.stx_rdev_minor), pid, *fd});
  }
  return true;
}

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

// /proc's files are plain files; anything else in the place of one (a FIFO
// in a fixture tree) could keep the read waiting for good.
std::string ReadWhole(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool ByDevice(const DescriptorHolder& a, const DescriptorHolder& b) { return a.device < b.device; }

}  // namespace

DeviceHolders DeviceHolders::Scan(const std::filesystem::path& procDir, pid_t self) {
  DeviceHolders scan;
  const Dir proc = OpenDirAt(AT_FDCWD, procDir.c_str());
  if (!proc) return scan;
  const int procFd = ::dirfd(proc.get());
  while (const dirent* entry = ::readdir(proc.get())) {
    const auto pid = NumberNamed(entry->d_name);
    if (!pid || *pid == 0 || *pid == self) continue;
    if (!CollectDescriptors(procFd, *pid, entry->d_name, scan.holders_)) ++scan.unreadable_;
  }
  std::stable_sort(scan.holders_.begin(), scan.holders_.end(), ByDevice);

  for (const FileLock& lock : ParseProcLocks(ReadWhole(procDir / "locks"))) {
    if (lock.pid == 0 || lock.pid != self) scan.locks_.push_back(lock);
  }
  return scan;
}

std::vector<FileLock> ParseProcLocks(std::string_view text) {
  std::vector<FileLock> locks;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 00:19:4 0 EOF"
    std::istringstream fields(line);
    std::string ordinal, type, mode, access, pid, file;
    if (!(fields >> ordinal >> type >> mode >> access >> pid >> file)) continue;
    if (type != "FLOCK" && type != "POSIX" && type != "OFDLCK") continue;  // also skips "->"
    FileLock lock{};
    if (!ParseNumber(std::string_view(pid), lock.pid)) continue;
    if (!ParseFileId(file, lock.fileSystem, lock.inode)) continue;
    if (lock.pid < 0) lock.pid = 0;
    locks.push_back(lock);
  }
  return locks;
}

std::vector<pid_t> DeviceHolders::LockersOf(dev_t fileSystem, ino_t inode) const {
  std::vector<pid_t> owners;
  for (const FileLock& lock : locks_) {
    if (lock.fileSystem == fileSystem && lock.inode == inode) owners.push_back(lock.pid);
  }
  return owners;
}

std::span<const DescriptorHolder> DeviceHolders::HoldersOf(dev_t device) const {
  const DescriptorHolder key{device, 0, 0};
  const auto [first, last] = std::equal_range(holders_.begin(), holders_.end(), key, ByDevice);
  return {first, last};
}

}  // namespace survey::linux_ports
