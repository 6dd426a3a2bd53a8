// Holds every open of one file or directory until let go, as a driver or a
// file system that does not complete an open holds it. Whatever is still
// held when this ends is let go. Needs root (fanotify). Linux only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace testing_support {

class HeldOpens {
 public:
  // `directory`: the opens of a directory, as a listing makes them, raise
  // events only when asked for.
  explicit HeldOpens(const std::filesystem::path& path, bool directory = false)
      : watch_(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY)) {
    if (watch_ < 0) Fail("fanotify_init");
    const std::uint64_t mask = FAN_OPEN_PERM | (directory ? FAN_ONDIR : 0);
    if (::fanotify_mark(watch_, FAN_MARK_ADD, mask, AT_FDCWD, path.c_str()) != 0) {
      const int error = errno;
      ::close(watch_);
      errno = error;
      Fail("fanotify_mark " + path.string());
    }
  }
  ~HeldOpens() {
    for (const int event : kept_) Answer(event);
    ::close(watch_);
  }
  HeldOpens(const HeldOpens&) = delete;
  HeldOpens& operator=(const HeldOpens&) = delete;

  // Lets the first open held go on; false when none came while a watchdog
  // waited.
  bool LetOneGo() {
    pollfd ready{watch_, POLLIN, 0};
    if (::poll(&ready, 1, 30'000) != 1) return false;
    alignas(fanotify_event_metadata) char buffer[4096];
    const ssize_t got = ::read(watch_, buffer, sizeof buffer);
    auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
    if (got <= 0 || !FAN_EVENT_OK(event, got)) return false;
    return Answer(event->fd);
  }

  // Waits, while a watchdog lets it, for opens to come and keeps them held
  // until LetAllGo or the end; whether any came.
  bool AwaitOpen() {
    pollfd ready{watch_, POLLIN, 0};
    if (::poll(&ready, 1, 30'000) != 1) return false;
    TakeQueued();
    return !kept_.empty();
  }

  // Lets every open held by now go on; how many there were, those AwaitOpen
  // kept among them.
  int LetAllGo() {
    TakeQueued();
    int let = 0;
    for (const int event : kept_) let += Answer(event) ? 1 : 0;
    kept_.clear();
    return let;
  }

 private:
  void TakeQueued() {
    pollfd ready{watch_, POLLIN, 0};
    alignas(fanotify_event_metadata) char buffer[4096];
    while (::poll(&ready, 1, 0) == 1) {
      ssize_t got = ::read(watch_, buffer, sizeof buffer);
      if (got <= 0) break;
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (; FAN_EVENT_OK(event, got); event = FAN_EVENT_NEXT(event, got)) {
        kept_.push_back(event->fd);
      }
    }
  }

  bool Answer(int event) {
    const fanotify_response allow{event, FAN_ALLOW};
    const bool let = ::write(watch_, &allow, sizeof allow) == sizeof allow;
    ::close(event);
    return let;
  }

  [[noreturn]] static void Fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
  }

  int watch_;
  std::vector<int> kept_;  // the events of opens held, unanswered
};

}  // namespace testing_support
