// The lines a child process writes to a pipe, each read as it comes. A
// watchdog fails a read that waits for good; it is no measure of speed.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>

namespace testing_support {

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  ~LineReader() { ::close(fd_); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  std::string Next() {
    constexpr int kWatchdogMs = 20000;
    for (;;) {
      if (const auto end = buffered_.find('\n'); end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
      }
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, kWatchdogMs) <= 0) return "(nothing came)";
      char chunk[4096];
      const ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got <= 0) return "(the output ended)";
      buffered_.append(chunk, static_cast<std::size_t>(got));
    }
  }

 private:
  int fd_;
  std::string buffered_;
};

}  // namespace testing_support
