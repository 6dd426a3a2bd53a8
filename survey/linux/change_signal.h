// Watching Linux's ports: the kernel announces every tty it adds or removes
// on its uevent socket, and device nodes come and go in /dev, their stable
// names in /dev/serial after them. Any of these wakes us, whichever comes
// first; inside a container the uevent socket may be closed to us, and /dev
// alone must do.
#pragma once

#include <signal.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>

#include "survey/change_signal.h"

namespace survey {

class LinuxChangeSignal final : public ChangeSignal {
 public:
  // `devDir` is a parameter only so tests can watch a fixture tree. A wait
  // also ends when `output` (a descriptor, or -1) reports an error or a
  // hang-up: its reader has gone.
  explicit LinuxChangeSignal(const std::filesystem::path& devDir = "/dev",
                             Interruptions interruptions = Interruptions::kEndTheWait,
                             int output = -1);
  ~LinuxChangeSignal() override;
  LinuxChangeSignal(const LinuxChangeSignal&) = delete;
  LinuxChangeSignal& operator=(const LinuxChangeSignal&) = delete;

  Wake Wait(std::optional<std::chrono::milliseconds> timeout) override;
  std::optional<Problem> Deafness() const override { return deafness_; }

  bool HearsKernel() const { return uevents_ >= 0; }
  bool WatchesNodes() const { return nodes_ >= 0; }

 private:
  enum class Heard { kNothing, kChange, kInterruption, kReaderGone };
  Heard Listen(int timeoutMs);

  std::filesystem::path devDir_;
  int uevents_ = -1;
  int nodes_ = -1;
  int output_ = -1;
  std::optional<Problem> deafness_;
  // When a deaf watch next looks again, whatever the waits in between.
  std::chrono::steady_clock::time_point nextLook_;
  bool catchesEndings_ = true;
  // Ctrl-C, a polite kill and a hang-up are held back while a line is being
  // written, and let in only while waiting: no descriptor is needed for it,
  // so a watch that has run out of them still ends on one.
  sigset_t waitingMask_{};
  sigset_t previousMask_{};
  std::array<struct sigaction, 3> previousActions_{};
};

}  // namespace survey
