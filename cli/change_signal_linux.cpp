#include "cli/change_signal_linux.h"

#include <linux/netlink.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace cli {

namespace {

// The kernel's own announcements; udev repeats them on another group.
constexpr unsigned kKernelUevents = 1;

// A burst of events for one device (its tty, its node, its links) is over
// when nothing more is heard for this long, or after the longest settle.
constexpr int kQuietMs = 100;
constexpr int kLongestSettleMs = 1000;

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

int WatchNodes(const std::filesystem::path& devDir) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -1;
  if (::inotify_add_watch(fd, devDir.c_str(), kEntriesComeAndGo) < 0) {
    ::close(fd);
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

// Ctrl-C and a polite kill end the watch between two lines, never inside one.
int CatchInterruptions() {
  sigset_t signals;
  ::sigemptyset(&signals);
  ::sigaddset(&signals, SIGINT);
  ::sigaddset(&signals, SIGTERM);
  ::sigaddset(&signals, SIGHUP);
  if (::sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) return -1;
  return ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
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

LinuxChangeSignal::LinuxChangeSignal(const std::filesystem::path& devDir)
    : devDir_(devDir),
      uevents_(OpenUevents()),
      nodes_(WatchNodes(devDir)),
      interruptions_(CatchInterruptions()) {
  WatchLinks(nodes_, devDir_);
}

LinuxChangeSignal::~LinuxChangeSignal() {
  for (const int fd : {uevents_, nodes_, interruptions_}) {
    if (fd >= 0) ::close(fd);
  }
}

LinuxChangeSignal::Heard LinuxChangeSignal::Listen(int timeoutMs) {
  std::array<pollfd, 3> fds{
      {{uevents_, POLLIN, 0}, {nodes_, POLLIN, 0}, {interruptions_, POLLIN, 0}}};
  if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return Heard::kNothing;
  if (fds[2].revents != 0) return Heard::kInterruption;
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
  const auto start = Clock::now();
  const auto leftMs = [&]() -> int {
    if (!timeout) return -1;
    const auto left =
        *timeout - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  };
  for (;;) {
    const int left = leftMs();
    if (timeout && left == 0) return Wake::kTimedOut;
    const Heard heard = Listen(left);
    if (heard == Heard::kInterruption) return Wake::kInterrupted;
    if (heard == Heard::kChange) break;
  }
  // The rest of the burst, so that it is read once.
  const auto settleStart = Clock::now();
  while (Clock::now() - settleStart < std::chrono::milliseconds(kLongestSettleMs)) {
    const Heard heard = Listen(kQuietMs);
    if (heard == Heard::kInterruption) return Wake::kInterrupted;
    if (heard == Heard::kNothing) break;
  }
  return Wake::kChanged;
}

std::unique_ptr<ChangeSignal> MakeSystemChangeSignal() {
  return std::make_unique<LinuxChangeSignal>();
}

}  // namespace cli
