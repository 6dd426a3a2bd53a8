#include "survey/port_probe_linux.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <set>

#include "survey/com_numbering_linux.h"
#include "survey/lock_files_linux.h"

namespace survey {

namespace {

// Non-blocking, so that a modem port waiting for carrier answers at once;
// never our controlling terminal.
constexpr int kOpenFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Terminal programs and serial libraries flock the ports they use. Ours is
// dropped at once, before the close, so that nobody trying the port meanwhile
// is turned away because of us.
bool IsFlockedElsewhere(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return true;
  ::flock(fd, LOCK_UN);
  return false;
}

// Exclusive mode refuses a second open, but not root's: running as root, we
// got the port anyway, so ask. Kernels that cannot be asked (before 3.8) leave
// the refused open as the only sign.
bool IsExclusiveElsewhere(int fd) {
  int exclusive = 0;
  return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

std::string CommandOf(const std::filesystem::path& procDir, pid_t pid) {
  const std::filesystem::path file = procDir / std::to_string(pid) / "comm";
  // /proc's files are plain files; anything else in the place of one (a FIFO
  // in a fixture tree) could keep the read waiting for good.
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return {};
  std::ifstream comm(file);
  std::string command;
  std::getline(comm, command);
  return command;
}

// Everything found to claim one port, gathered before it is told as holders.
class Claims {
 public:
  void Add(pid_t pid, HoldKind how) {
    auto [it, added] = strongest_.emplace(pid, how);
    if (!added && how > it->second) it->second = how;
  }
  void AddOpener(pid_t pid) {
    openers_.insert(pid);
    Add(pid, HoldKind::kOpen);
  }
  bool Any() const { return !strongest_.empty(); }
  bool AnyOpener() const { return !openers_.empty(); }

  // Exclusive mode, and a lock whose owner the kernel does not name, belong
  // to the port rather than to a process. When one process has the port open
  // it is theirs; among several we cannot tell which, so they stand alone.
  void AddToPort(HoldKind how) {
    if (openers_.size() == 1) {
      Add(*openers_.begin(), how);
    } else {
      unowned_.insert(how);
    }
  }

  std::vector<PortHolder> Holders(const std::filesystem::path& procDir, bool unseen) const {
    std::vector<PortHolder> holders;
    for (const auto& [pid, how] : strongest_) {
      holders.push_back({static_cast<int>(pid), CommandOf(procDir, pid), how});
    }
    for (const HoldKind how : unowned_) holders.push_back({std::nullopt, {}, how});
    if (unseen) holders.push_back({std::nullopt, {}, HoldKind::kUnknown});
    return holders;
  }

 private:
  std::map<pid_t, HoldKind> strongest_;  // by pid, so the order is stable
  std::set<pid_t> openers_;
  std::set<HoldKind> unowned_;
};

}  // namespace

LinuxPortProbe::LinuxPortProbe(LinuxProbeRoots roots) : roots_(std::move(roots)) {}

void LinuxPortProbe::BeginPass() {
  holders_.clear();
  passHolders_ = ScanHolders();
}

void LinuxPortProbe::EndPass() { passHolders_.reset(); }

bool LinuxPortProbe::SetPassive(bool passive) {
  passive_ = passive;
  return true;
}

std::vector<PortHolder> LinuxPortProbe::HoldersOf(const std::string& portName) const {
  const auto it = holders_.find(portName);
  return it == holders_.end() ? std::vector<PortHolder>() : it->second;
}

bool LinuxPortProbe::CanOpenExclusively(const std::string& portName) {
  holders_.erase(portName);
  const auto kernelName = linux_ports::KernelNameOfPort(portName);
  if (!kernelName) return false;
  const std::filesystem::path node = roots_.devDir / *kernelName;

  // Gone since it was listed, or something else in its place: a file that
  // root wrote to the name of an unplugged port opens, but it is no port.
  struct stat device {};
  if (::stat(node.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return false;
  // Passive mode opens nothing, but a port this user may not open is of no
  // more use to them than a busy one, and the kernel tells that without an open.
  if (passive_ && ::faccessat(AT_FDCWD, node.c_str(), R_OK | W_OK, AT_EACCESS) != 0) return false;

  // Outside a pass there is nothing to reuse: look now, for this port alone.
  std::optional<linux_ports::DeviceHolders> ownScan;
  const linux_ports::DeviceHolders& scan =
      passHolders_ ? *passHolders_ : ownScan.emplace(ScanHolders());

  // The claims that need no descriptor of ours come first.
  Claims claims;
  if (const auto owner = linux_ports::LiveLockOwner(*kernelName, roots_.lockDirs, ::getpid())) {
    claims.Add(*owner, HoldKind::kLockFile);
  }
  for (const auto& holder : scan.HoldersOf(device.st_rdev)) claims.AddOpener(holder.pid);
  bool lockNamed = false;
  bool lockUnnamed = false;
  for (const pid_t owner : scan.LockersOf(device.st_dev, device.st_ino)) {
    if (owner > 0) {
      claims.Add(owner, HoldKind::kFlock);
      lockNamed = true;
    } else {
      lockUnnamed = true;
    }
  }

  bool free = !claims.Any() && !lockUnnamed;
  bool flocked = lockUnnamed;
  bool exclusive = false;
  // Opening and closing a serial line raises and drops its modem lines, which
  // resets some attached devices. A port somebody has open already is safe to
  // open: its lines stay as the first opener set them, and our close is not
  // the last. A port that only a lock file claims may have no opener at all,
  // so it is left alone; so is every port in passive mode.
  const bool alreadyOpen = claims.AnyOpener() || lockNamed || lockUnnamed;
  if (!passive_ && (free || alreadyOpen)) {
    ++stats_.opens;
    const int fd = ::open(node.c_str(), kOpenFlags);
    const int openError = errno;
    const Descriptor port(fd);
    if (!port.IsOpen()) {
      free = false;
      // The answer exclusive mode gives everyone but root.
      exclusive = openError == EBUSY;
    } else {
      flocked = flocked || IsFlockedElsewhere(port.Get());
      exclusive = IsExclusiveElsewhere(port.Get());
      free = free && !flocked && !exclusive;
    }
  }
  if (free) return true;

  if (flocked && !lockNamed) claims.AddToPort(HoldKind::kFlock);
  if (exclusive) claims.AddToPort(HoldKind::kExclusive);
  // A port that another program claims may be held by processes we could not
  // look into as well; one that merely would not open for us is not held.
  const bool claimed = claims.Any() || flocked || exclusive;
  if (claimed) holders_[portName] = claims.Holders(roots_.procDir, scan.UnreadableProcesses() > 0);
  return false;
}

linux_ports::DeviceHolders LinuxPortProbe::ScanHolders() {
  ++stats_.procScans;
  return linux_ports::DeviceHolders::Scan(roots_.procDir, ::getpid());
}

}  // namespace survey
