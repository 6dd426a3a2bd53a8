// A machine whose serial ports are pseudo-terminals: a fixture /sys with a
// tty entry for each, a /dev whose port names lead to them, and a lock
// directory, for a child process to see in place of the real ones (private
// mount and network namespaces; root only). Linux only.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device_number.h"
#include "temp_dir.h"
#include "unpluggable_pty.h"

namespace testing_support {

class PtyMachine {
 public:
  // ttyUSB0, ttyUSB1… (COM33, COM34…), then ttyACM0… after the 32nd.
  explicit PtyMachine(int ports) {
    namespace fs = std::filesystem;
    const fs::path devices = Sys() / "devices/platform/serial8250";
    fs::create_directories(devices);
    fs::create_directories(Sys() / "class/tty");
    // The real /dev/pts is bound here, so that the links below lead where
    // they do outside.
    fs::create_directories(Dev() / "pts");
    for (int i = 0; i < ports; ++i) {
      const std::string name =
          i < 32 ? "ttyUSB" + std::to_string(i) : "ttyACM" + std::to_string(i - 32);
      ptys_.push_back(std::make_unique<UnpluggablePty>());
      const fs::path entry = Sys() / "class/tty" / name;
      fs::create_directories(entry);
      // Relative, as sysfs's own: the walk up from it must stay inside /sys.
      fs::create_directory_symlink(fs::relative(devices, entry), entry / "device");
      WriteDevAttribute(entry, ptys_.back()->slave());
      fs::create_symlink(ptys_.back()->slave(), Dev() / name);
      names_.push_back(name);
    }
  }

  std::filesystem::path Sys() const { return root_.path() / "sys"; }
  std::filesystem::path Dev() const { return root_.path() / "dev"; }
  // The pseudo-terminal behind the `i`th port.
  const std::filesystem::path& Node(int i) const { return ptys_.at(i)->slave(); }

  const std::filesystem::path& LockDir() const { return lockDir_.path(); }

  // A lock file on the `i`th port naming `pid`, as UUCP programs write it;
  // its path.
  std::filesystem::path Lock(int i, pid_t pid) const {
    char padded[16];
    std::snprintf(padded, sizeof padded, "%10d\n", static_cast<int>(pid));
    const std::filesystem::path file = LockDir() / ("LCK.." + names_.at(i));
    std::ofstream(file) << padded;
    return file;
  }
  // A lock file on every port, naming `pid`, as a program that uses them all writes.
  void LockAll(pid_t pid) const {
    for (int i = 0; i < static_cast<int>(names_.size()); ++i) Lock(i, pid);
  }

  // For the child only: this machine's trees in place of the real ones.
  bool Enter() const {
    return ::unshare(CLONE_NEWNS | CLONE_NEWNET) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("/dev/pts", (Dev() / "pts").c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(Sys().c_str(), "/sys", nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(Dev().c_str(), "/dev", nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
           // /var/lock leads here too.
           ::mount(lockDir_.path().c_str(), "/run/lock", nullptr, MS_BIND, nullptr) == 0;
  }

 private:
  TempDir root_;
  TempDir lockDir_;
  std::vector<std::unique_ptr<UnpluggablePty>> ptys_;
  std::vector<std::string> names_;
};

}  // namespace testing_support
