// Stand-ins for the probe's tests: pseudo-terminals for serial ports, forked
// children for the other programs that hold them, and the unprivileged user
// those programs and the probe may run as. A test never opens a real port.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "sanitized_build.h"
#include "unpluggable_pty.h"

namespace stand_ins {

[[noreturn]] inline void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A forked child, killed and reaped however the test ends.
class Child {
 public:
  // `body` runs in the child and returns its exit status; the child never
  // returns into the test, and an exception in it ends it with status 99.
  static Child Start(const std::function<int()>& body) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) ThrowErrno("fork");
    if (pid == 0) {
      // A child ends with whoever started it, however that ends: one that a
      // watchdog killed unwinds nothing, and its own children would hold
      // what it was handed (the pipe its test waits on) for good.
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(99);
      int status = 99;
      try {
        status = body();
      } catch (...) {
      }
      ::_exit(status);
    }
    return Child(pid);
  }

  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  Child& operator=(Child&&) = delete;
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  pid_t pid() const { return pid_; }

  // Waits for the child to end by itself: its exit status, or -1 when a
  // signal ended it.
  int Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) ThrowErrno("waitpid");
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  explicit Child(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

inline constexpr uid_t kNobody = 65534;

// For a forked child only: drops root for good.
inline bool BecomeNobody() {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
         ::setresuid(kNobody, kNobody, kNobody) == 0 &&
         // Changing user makes a process undumpable, which hides its
         // /proc/<pid>/fd even from its own user; an ordinary program of that
         // user is not hidden, and neither must a stand-in for one be.
         ::prctl(PR_SET_DUMPABLE, 1) == 0 &&
         // It also forgets to end with its parent.
         ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0;
}

// All a child writes to the read end `fd` of a pipe, until it closes its end.
inline std::string ReadToEndAndClose(int fd) {
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// Runs `body` in a forked child, as the unprivileged user when asked, and
// hands back the text it returns. A watchdog ends a child that stalls, so
// that a hang fails the test instead of holding it up; it is no measure of
// speed.
inline std::string RunInChild(bool asNobody, const std::function<std::string()>& body) {
  int answer[2];
  if (::pipe2(answer, O_CLOEXEC) != 0) ThrowErrno("pipe2");
  enum : int { kAnswered = 0, kStillRoot = 2, kUnheard = 3 };
  Child child = Child::Start([&] {
    ::close(answer[0]);
    // A sanitizer makes the child's work several times slower.
    ::alarm(testing_support::kSanitizedBuild ? 300 : 30);
    if (asNobody && !BecomeNobody()) return int{kStillRoot};
    const std::string text = body();
    for (std::size_t written = 0; written < text.size();) {
      const ssize_t n = ::write(answer[1], text.data() + written, text.size() - written);
      if (n <= 0) return int{kUnheard};
      written += static_cast<std::size_t>(n);
    }
    return int{kAnswered};
  });
  ::close(answer[1]);
  const std::string text = ReadToEndAndClose(answer[0]);
  const int status = child.Wait();
  if (status != kAnswered) {
    throw std::runtime_error(status == -1 ? std::string("the child stalled or crashed")
                                          : "the child failed, status " + std::to_string(status));
  }
  return text;
}

// A pseudo-terminal standing in for a serial port. Only the master stays open,
// so no descriptor on the port exists until a test makes one, and anyone may
// open it, so that an unprivileged process can stand in as well.
using Pty = testing_support::UnpluggablePty;

// A descriptor of the test's own on a port.
class OpenFile {
 public:
  explicit OpenFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ < 0) ThrowErrno("open " + path.string());
  }
  ~OpenFile() { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

 private:
  int fd_;
};

// The ways another program holds a port. kOpenLeaderGone: it has the port
// open and its first thread has ended, leaving another to run.
enum class Hold { kOpen, kFlock, kExclusive, kOpenLeaderGone };

// The command name a holder goes by, so that a report naming it can be
// checked; at most 15 characters, as the kernel keeps them.
inline const char* CommandOf(Hold how) {
  switch (how) {
    case Hold::kOpen:
    case Hold::kOpenLeaderGone:
      return "opener";
    case Hold::kFlock:
      return "flocker";
    case Hold::kExclusive:
      break;
  }
  return "excluder";
}
inline constexpr const char* kSleeperCommand = "sleeper";

// For a forked child only: ends the calling (first) thread and leaves
// another that tells `readyFd` once the first has gone, then waits for good.
// The first thread ends by the raw system call: pthread_exit would unwind
// through the catch-all that guards the child's body.
[[noreturn]] inline void EndFirstThreadThenTell(int readyFd) {
  static int ready;
  ready = readyFd;
  pthread_t second;
  const auto wait = [](void*) -> void* {
    // Once the first thread has gone, its descriptor table reads empty.
    const std::string ownTable =
        "/proc/" + std::to_string(::getpid()) + "/task/" + std::to_string(::getpid()) + "/fd";
    for (int tries = 0; tries < 5000; ++tries) {
      DIR* table = ::opendir(ownTable.c_str());
      int entries = 0;
      while (table != nullptr && ::readdir(table) != nullptr) ++entries;
      if (table != nullptr) ::closedir(table);
      if (table == nullptr || entries <= 2) break;  // "." and ".." alone
      ::usleep(1000);
    }
    const char held = 'h';
    if (::write(ready, &held, 1) != 1) ::_exit(14);
    for (;;) ::pause();
  };
  if (::pthread_create(&second, nullptr, wait, nullptr) != 0) ::_exit(16);
  ::syscall(SYS_exit, 0);
  for (;;) ::pause();
}

// A child that opens the port through `path`, holds it the given way, and
// keeps holding it until it is killed. Returns once the hold is in place. It
// goes by `command` when given one, else by the name its way of holding has.
inline Child HoldPort(const std::filesystem::path& path, Hold how, bool asNobody,
                      const char* command = nullptr) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) ThrowErrno("pipe2");
  Child holder = Child::Start([&] {
    ::close(ready[0]);
    if (::prctl(PR_SET_NAME, command != nullptr ? command : CommandOf(how)) != 0) return 15;
    if (asNobody && !BecomeNobody()) return 10;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 11;
    if (how == Hold::kFlock && ::flock(fd, LOCK_EX | LOCK_NB) != 0) return 12;
    if (how == Hold::kExclusive && ::ioctl(fd, TIOCEXCL) != 0) return 13;
    if (how == Hold::kOpenLeaderGone) EndFirstThreadThenTell(ready[1]);
    const char held = 'h';
    if (::write(ready[1], &held, 1) != 1) return 14;
    for (;;) ::pause();
  });
  ::close(ready[1]);
  char held = 0;
  const ssize_t got = ::read(ready[0], &held, 1);
  ::close(ready[0]);
  if (got != 1) {
    throw std::runtime_error("the holder of " + path.string() + " failed, status " +
                             std::to_string(holder.Wait()));
  }
  return holder;
}

// A process that is alive until the test ends, and does nothing.
// Returns once it goes by its command name.
inline Child Sleeper() {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) ThrowErrno("pipe2");
  Child sleeper = Child::Start([&]() -> int {
    ::close(ready[0]);
    if (::prctl(PR_SET_NAME, kSleeperCommand) != 0) return 15;
    const char named = 'n';
    if (::write(ready[1], &named, 1) != 1) return 14;
    for (;;) ::pause();
  });
  ::close(ready[1]);
  char named = 0;
  const ssize_t got = ::read(ready[0], &named, 1);
  ::close(ready[0]);
  if (got != 1)
    throw std::runtime_error("the sleeper failed, status " + std::to_string(sleeper.Wait()));
  return sleeper;
}

// The pid of a process that has ended and been reaped.
inline pid_t DeadPid() {
  Child child = Child::Start([] { return 0; });
  const pid_t pid = child.pid();
  child.Wait();
  return pid;
}

}  // namespace stand_ins
