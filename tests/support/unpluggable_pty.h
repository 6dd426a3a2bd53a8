// A pseudo-terminal standing in for a serial port that can be unplugged:
// closing its master end takes its node out of /dev/pts, as pulling a USB
// adapter takes /dev/ttyUSB0 away. Linux only.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace testing_support {

class UnpluggablePty {
 public:
  UnpluggablePty() {
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) Fail("openpty");
    char name[128];
    const int error = ::ttyname_r(slave, name, sizeof name);
    ::close(slave);
    if (error != 0) {
      ::close(master_);
      throw std::system_error(error, std::generic_category(), "ttyname_r");
    }
    slave_ = name;
    // Anyone may open it, so that an unprivileged probe can stand in too.
    if (::chmod(name, 0666) != 0) {
      ::close(master_);
      Fail("chmod");
    }
  }
  ~UnpluggablePty() {
    if (master_ >= 0) ::close(master_);
    if (keeper_ >= 0) ::close(keeper_);
  }
  UnpluggablePty(const UnpluggablePty&) = delete;
  UnpluggablePty& operator=(const UnpluggablePty&) = delete;

  const std::filesystem::path& slave() const { return slave_; }

  // Bytes arriving on the port, as from the device behind a serial line.
  // The kernel hands them to the port's side a moment later, and keeps them
  // only while somebody has the port open: returns once they have arrived.
  void Send(std::string_view bytes) {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      Fail("write to the pty master");
    }
    for (int tries = 0; tries < 2000 && Waiting() < static_cast<int>(bytes.size()); ++tries) {
      ::usleep(1000);
    }
  }

  // How many bytes wait on the port to be read; reading them would take
  // them from whoever they were meant for, asking does not.
  int Waiting() const {
    const int fd = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) Fail("open " + slave_.string());
    int waiting = -1;
    const int result = ::ioctl(fd, FIONREAD, &waiting);
    ::close(fd);
    if (result != 0) Fail("FIONREAD");
    return waiting;
  }

  // The kernel hands a freed pty number to the next pty opened anywhere, at
  // once, and another test's pty would then stand under the old name. A
  // descriptor on the slave end keeps the number taken while the node is
  // gone, as a program that had a port open keeps it when its adapter is
  // pulled; it is our own, so no probe of ours counts it as a holder.
  void Unplug() {
    keeper_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (keeper_ < 0) Fail("open " + slave_.string());
    ::close(master_);
    master_ = -1;
  }

 private:
  [[noreturn]] static void Fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
  }

  int master_ = -1;
  int keeper_ = -1;
  std::filesystem::path slave_;
};

}  // namespace testing_support
