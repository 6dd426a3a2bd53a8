// quillmere-cli as a process on a machine of fixture trees: a /sys whose
// tty class lists pseudo-terminals as ports, a /dev whose port names lead to
// them, and a lock directory, bound over the real ones in private mount and
// network namespaces (which needs root). Tests that include this define
// QUILLMERE_CLI, the program's path.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device_number.h"
#include "stand_ins.h"
#include "temp_dir.h"

namespace testing_support {

namespace fs = std::filesystem;

// /sys with a tty entry for each port, /dev with the port's name leading to
// its pseudo-terminal, and a lock directory, empty until filled.
class FixtureMachine {
 public:
  explicit FixtureMachine(int ports) {
    const fs::path devices = Sys() / "devices/platform/serial8250";
    fs::create_directories(devices);
    fs::create_directories(Sys() / "class/tty");
    // The real /dev/pts is bound here, so that the links below lead where
    // they do outside.
    fs::create_directories(Dev() / "pts");
    for (int i = 0; i < ports; ++i) {
      const std::string name =
          i < 32 ? "ttyUSB" + std::to_string(i) : "ttyACM" + std::to_string(i - 32);
      ptys_.push_back(std::make_unique<stand_ins::Pty>());
      const fs::path entry = Sys() / "class/tty" / name;
      fs::create_directories(entry);
      // Relative, as sysfs's own: the walk up from it must stay inside /sys.
      fs::create_directory_symlink(fs::relative(devices, entry), entry / "device");
      testing_support::WriteDevAttribute(entry, ptys_.back()->slave());
      fs::create_symlink(ptys_.back()->slave(), Dev() / name);
      names_.push_back(name);
    }
  }

  fs::path Sys() const { return root_.path() / "sys"; }
  fs::path Dev() const { return root_.path() / "dev"; }
  const fs::path& LockDir() const { return lockDir_.path(); }
  // The pseudo-terminal that the `index`-th port is.
  const fs::path& Node(std::size_t index) const { return ptys_.at(index)->slave(); }

  // The kernel's console on the ports `active` names, as console/active
  // lists them.
  void SetConsole(const std::string& active) const {
    fs::create_directories(Sys() / "class/tty/console");
    std::ofstream(Sys() / "class/tty/console/active") << active;
  }

  // A lock file on every port, naming `pid`, as a program that uses them all writes.
  void LockAll(pid_t pid) {
    char padded[16];
    std::snprintf(padded, sizeof padded, "%10d\n", static_cast<int>(pid));
    for (const std::string& name : names_) std::ofstream(LockDir() / ("LCK.." + name)) << padded;
  }

  // For the child only: this machine's trees in place of the real ones.
  bool Enter() const {
    return ::unshare(CLONE_NEWNS | CLONE_NEWNET) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("/dev/pts", (Dev() / "pts").c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(Sys().c_str(), "/sys", nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(Dev().c_str(), "/dev", nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
           // /var/lock leads here too.
           ::mount(LockDir().c_str(), "/run/lock", nullptr, MS_BIND, nullptr) == 0;
  }

 private:
  testing_support::TempDir root_;
  testing_support::TempDir lockDir_;
  std::vector<std::unique_ptr<stand_ins::Pty>> ptys_;
  std::vector<std::string> names_;
};

struct Ran {
  int status;  // -1 when the watchdog, or another signal, ended it
  std::string out;
  std::string err;
};

// quillmere-cli with `arguments` on the machine, allowed `descriptors` open
// files at once (as `prlimit --nofile` allows) unless 0: its standard
// streams and nothing else. A watchdog ends a run that would go on for
// good; it is no measure of speed.
inline Ran RunCli(const FixtureMachine& machine, const std::vector<std::string>& arguments,
                  rlim_t descriptors = 0) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    stand_ins::ThrowErrno("pipe2");
  }
  std::vector<char*> argv = {const_cast<char*>(QUILLMERE_CLI)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.data()));
  argv.push_back(nullptr);
  stand_ins::Child child = stand_ins::Child::Start([&] {
    if (!machine.Enter()) return 20;
    if (::dup2(out[1], STDOUT_FILENO) < 0 || ::dup2(err[1], STDERR_FILENO) < 0) return 21;
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
    const rlimit limit{descriptors, descriptors};
    if (descriptors != 0 && ::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 22;
    ::alarm(60);
    ::execv(QUILLMERE_CLI, argv.data());
    return 127;
  });
  ::close(out[1]);
  ::close(err[1]);
  Ran ran{0, stand_ins::ReadToEndAndClose(out[0]), stand_ins::ReadToEndAndClose(err[0])};
  ran.status = child.Wait();
  return ran;
}

}  // namespace testing_support
