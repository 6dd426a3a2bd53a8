// Waiting for a child process to end, with a watchdog, without reaping it:
// its status is still there to be read once it has ended. Linux only.
#pragma once

#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace testing_support {

// Whether the process ended within `guard`.
inline bool EndsWithin(pid_t pid, std::chrono::milliseconds guard) {
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (process < 0) throw std::system_error(errno, std::generic_category(), "pidfd_open");
  pollfd ended{process, POLLIN, 0};
  const bool did = ::poll(&ended, 1, static_cast<int>(guard.count())) == 1;
  ::close(process);
  return did;
}

}  // namespace testing_support
