#include "survey/port_probe_linux.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

LinuxPortProbe::LinuxPortProbe(LinuxProbeRoots roots) : roots_(std::move(roots)) {}

void LinuxPortProbe::BeginPass() { passHolders_ = ScanHolders(); }

void LinuxPortProbe::EndPass() { passHolders_.reset(); }

bool LinuxPortProbe::CanOpenExclusively(const std::string& portName) {
  const auto kernelName = linux_ports::KernelNameOfPort(portName);
  if (!kernelName) return false;
  const std::filesystem::path node = roots_.devDir / *kernelName;

  // The claims that need no descriptor come first, so that a port another
  // program has claimed is never opened: opening and closing a serial line
  // raises and drops its modem lines, which resets some attached devices.
  struct stat device {};
  if (::stat(node.c_str(), &device) != 0) return false;  // gone since it was listed
  if (linux_ports::IsLockedByAnotherProcess(*kernelName, roots_.lockDirs, ::getpid())) {
    return false;
  }
  if (S_ISCHR(device.st_mode) && IsOpenElsewhere(device.st_rdev)) return false;

  ++stats_.opens;
  const Descriptor fd(::open(node.c_str(), kOpenFlags));
  if (!fd.IsOpen()) return false;
  return !IsFlockedElsewhere(fd.Get()) && !IsExclusiveElsewhere(fd.Get());
}

bool LinuxPortProbe::IsOpenElsewhere(dev_t device) {
  // Outside a pass there is nothing to reuse: look now, for this port alone.
  if (!passHolders_) return !ScanHolders().HoldersOf(device).empty();
  return !passHolders_->HoldersOf(device).empty();
}

linux_ports::DeviceHolders LinuxPortProbe::ScanHolders() {
  ++stats_.procScans;
  return linux_ports::DeviceHolders::Scan(roots_.procDir, ::getpid());
}

}  // namespace survey
