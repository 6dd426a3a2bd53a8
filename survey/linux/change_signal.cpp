#include "survey/linux/change_signal.h"

#include <linux/netlink.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace survey {

namespace {

// The kernel's own announcements; udev repeats them on another group.
constexpr unsigned kKernelUevents = 1;

// A burst of events for one device (its tty, its node, its links) is over
// when nothing more is heard for this long, or after the longest settle.
constexpr int kQuietMs = 100;
constexpr int kLongestSettleMs = 1000;

// A watch that cannot watch /dev looks again this often.
constexpr std::chrono::milliseconds kLookAgain(1000);

constexpr std::array<int, 3> kEndings = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t interrupted = 0;

extern "C" void OnEnding(int) { interrupted = 1; }

int OpenUevents() {
  const int fd =
      ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  if (fd < 0) return -1;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = kKernelUevents;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

constexpr std::uint32_t kEntriesComeAndGo = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// The descriptor, or -1 with errno set.
int WatchNodes(const std::filesystem::path& devDir) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -1;
  if (::inotify_add_watch(fd, devDir.c_str(), kEntriesComeAndGo) < 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// udev makes a port's stable names after its node, and /dev/serial with
// the first of them: a wait for a port by its by-id name must wake when the
// name comes, not only when the node does. Watching a folder again is
// harmless, so this is done after every change seen, for folders made since.
void WatchLinks(int fd, const std::filesystem::path& devDir) {
  if (fd < 0) return;
  const std::filesystem::path serial = devDir / "serial";
  ::inotify_add_watch(fd, serial.c_str(), kEntriesComeAndGo | IN_ONLYDIR);
  for (const char* names : {"by-id", "by-path"}) {
    ::inotify_add_watch(fd, (serial / names).c_str(), kEntriesComeAndGo | IN_ONLYDIR);
  }
}

// Whether any message waiting on the socket is about a tty.
bool DrainUevents(int fd) {
  bool tty = false;
  std::array<char, 8192> message;
  for (ssize_t got; (got = ::recv(fd, message.data(), message.size(), 0)) > 0;) {
    // "add@/devices/…\0ACTION=add\0…\0SUBSYSTEM=tty\0…"
    const std::string_view text(message.data(), static_cast<std::size_t>(got));
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find('\0', at), text.size());
      if (text.substr(at, end - at) == "SUBSYSTEM=tty") tty = true;
      at = end + 1;
    }
  }
  return tty;
}

void Drain(int fd) {
  std::array<char, 4096> buffer;
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
}

}  // namespace

LinuxChangeSignal::LinuxChangeSignal(const std::filesystem::path& devDir,
                                     Interruptions interruptions, int output)
    : devDir_(devDir),
      uevents_(OpenUevents()),
      nodes_(WatchNodes(devDir)),
      output_(output),
      nextLook_(std::chrono::steady_clock::now() + kLookAgain),
      catchesEndings_(interruptions == Interruptions::kEndTheWait) {
  // The uevents may never come (a container, another network namespace)
  // even where the socket opens: only /dev is heard everywhere.
  if (nodes_ < 0) {
    deafness_ =
        Problem{Problem::Kind::kDeafWatch, "cannot watch " + devDir.string() +
                                               " for device nodes (" + std::strerror(errno) + ")"};
  }
  WatchLinks(nodes_, devDir_);
  if (!catchesEndings_) return;

  // Ctrl-C and a polite kill end the watch between two lines, never inside
  // one. A signal ignored by whoever started us (nohup) stays ignored.
  sigset_t endings;
  ::sigemptyset(&endings);
  for (std::size_t i = 0; i < kEndings.size(); ++i) {
    ::sigaction(kEndings[i], nullptr, &previousActions_[i]);
    if (previousActions_[i].sa_handler != SIG_IGN) ::sigaddset(&endings, kEndings[i]);
  }
  ::sigprocmask(SIG_BLOCK, &endings, &previousMask_);
  waitingMask_ = previousMask_;
  interrupted = 0;
  struct sigaction onEnding {};
  onEnding.sa_handler = OnEnding;
  onEnding.sa_mask = endings;
  for (const int ending : kEndings) {
    if (::sigismember(&endings, ending) == 1) {
      ::sigaction(ending, &onEnding, nullptr);
      ::sigdelset(&waitingMask_, ending);
    }
  }
}

LinuxChangeSignal::~LinuxChangeSignal() {
  if (catchesEndings_) {
    ::sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
    for (std::size_t i = 0; i < kEndings.size(); ++i) {
      ::sigaction(kEndings[i], &previousActions_[i], nullptr);
    }
  }
  for (const int fd : {uevents_, nodes_}) {
    if (fd >= 0) ::close(fd);
  }
}

LinuxChangeSignal::Heard LinuxChangeSignal::Listen(int timeoutMs) {
  // The flag is another watch's when this one leaves the endings alone.
  const bool hearsEndings = catchesEndings_;
  if (hearsEndings && interrupted != 0) return Heard::kInterruption;
  // Asked for no event: an output's error or hang-up is told all the same.
  std::array<pollfd, 3> fds{{{uevents_, POLLIN, 0}, {nodes_, POLLIN, 0}, {output_, 0, 0}}};
  const timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1'000'000L};
  // The endings are let in only here, and at once if one came meanwhile.
  // A watch that leaves them alone leaves the thread's mask as it is.
  const int ready = ::ppoll(fds.data(), fds.size(), timeoutMs < 0 ? nullptr : &timeout,
                            hearsEndings ? &waitingMask_ : nullptr);
  if (hearsEndings && interrupted != 0) return Heard::kInterruption;
  if (ready <= 0) return Heard::kNothing;
  if ((fds[2].revents & (POLLERR | POLLHUP)) != 0) return Heard::kReaderGone;
  // A descriptor closed under us would wake every poll: its reader is for
  // the writes to tell of.
  if ((fds[2].revents & POLLNVAL) != 0) output_ = -1;
  bool change = false;
  if (fds[0].revents != 0) change = DrainUevents(uevents_) || change;
  if (fds[1].revents != 0) {
    Drain(nodes_);
    WatchLinks(nodes_, devDir_);
    change = true;
  }
  return change ? Heard::kChange : Heard::kNothing;
}

ChangeSignal::Wake LinuxChangeSignal::Wait(std::optional<std::chrono::milliseconds> timeout) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  const auto start = Clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  };
  const bool deaf = nodes_ < 0;
  for (;;) {
    // In milliseconds from the start, so that no timeout a caller can give
    // overflows the clock's finer count; poll takes an int of them, and a
    // longer wait is waited in parts.
    const milliseconds spent = elapsed();
    std::optional<milliseconds> left;
    if (timeout) {
      if (spent >= *timeout) return Wake::kTimedOut;
      left = *timeout - spent;
    }
    if (deaf) {
      const auto now = Clock::now();
      if (now >= nextLook_) {
        nextLook_ = now + kLookAgain;
        return Wake::kChanged;
      }
      const milliseconds untilLook = std::chrono::ceil<milliseconds>(nextLook_ - now);
      left = std::min(left.value_or(untilLook), untilLook);
    }
    const int slice =
        left ? static_cast<int>(std::min<milliseconds::rep>(left->count(), INT_MAX)) : -1;
    const Heard heard = Listen(slice);
    if (heard == Heard::kInterruption) return Wake::kInterrupted;
    if (heard == Heard::kReaderGone) return Wake::kReaderGone;
    if (heard == Heard::kChange) break;
  }
  // The rest of the burst, so that it is read once.
  const auto settleStart = Clock::now();
  while (Clock::now() - settleStart < milliseconds(kLongestSettleMs)) {
    const Heard heard = Listen(kQuietMs);
    if (heard == Heard::kInterruption) return Wake::kInterrupted;
    if (heard == Heard::kReaderGone) return Wake::kReaderGone;
    if (heard == Heard::kNothing) break;
  }
  return Wake::kChanged;
}

std::unique_ptr<ChangeSignal> MakeSystemChangeSignal() {
  return std::make_unique<LinuxChangeSignal>("/dev", Interruptions::kEndTheWait, STDOUT_FILENO);
}

std::unique_ptr<ChangeSignal> MakeWindowChangeSignal() {
  return std::make_unique<LinuxChangeSignal>("/dev", Interruptions::kLeftAlone);
}

}  // namespace survey
