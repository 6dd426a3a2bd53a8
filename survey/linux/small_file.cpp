#include "survey/linux/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <utility>

namespace survey::linux_ports {

namespace {

// O_NOFOLLOW: a link where a file is expected is refused, not followed.
// O_NONBLOCK: a FIFO or a device opened by mistake answers at once.
constexpr int kFlags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

// What one read takes at most: a page, what sysfs and /proc hand out at a
// time anyway.
constexpr std::size_t kChunk = 4096;

SmallFileRead ReadRegular(int fd, std::size_t limit) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return {std::nullopt, errno};
  if (!S_ISREG(status.st_mode)) return {};
  // /proc and sysfs state no true size, so read to the end or the limit. The
  // text grows as it comes: a buffer of the limit made up front is filled
  // with zeros first, which for /proc/locks' 16 MiB cost more than the rest
  // of a Find pass.
  std::string contents;
  char chunk[kChunk];
  while (contents.size() < limit) {
    const ssize_t got = ::read(fd, chunk, std::min(kChunk, limit - contents.size()));
    if (got < 0) return {std::nullopt, errno};
    if (got == 0) break;
    contents.append(chunk, static_cast<std::size_t>(got));
    // A file of less than a page is whole after one read that came back
    // short: sysfs hands out an attribute, and /proc a line of a process,
    // in one piece, and a regular file stops short only at its end. Asking
    // again only to hear the end would be a third of the calls a listing
    // makes for each port.
    if (limit <= kChunk && static_cast<std::size_t>(got) < limit) break;
  }
  return {std::move(contents), 0};
}

SmallFileRead ReadOpened(int fd, std::size_t limit) {
  if (fd < 0) return {std::nullopt, errno};
  SmallFileRead read = ReadRegular(fd, limit);
  ::close(fd);
  return read;
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A read of /proc/locks starts its walk of the kernel's list afresh from the
// first lock at every call, so a long list read a page at a time costs the
// square of its length; a large buffer makes the walks few.
constexpr std::size_t kLineChunk = 256 << 10;
constexpr std::size_t kLongestLine = kChunk;

LinesRead ReadLines(int fd, std::size_t limit, const std::function<void(std::string_view)>& line) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return LinesRead::kUnreadable;
  std::string buffer(kLineChunk, '\0');
  std::string partial;  // the start of a line that the last read cut
  bool overlong = false;
  std::size_t total = 0;
  for (;;) {
    // One byte past the limit tells a file of exactly `limit` bytes from a
    // longer one.
    const std::size_t want = std::min(buffer.size(), limit + 1 - total);
    const ssize_t got = ::read(fd, buffer.data(), want);
    if (got < 0) return LinesRead::kUnreadable;
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
    if (total > limit) return LinesRead::kCut;
    std::string_view rest(buffer.data(), static_cast<std::size_t>(got));
    for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
      if (!overlong) {
        if (partial.empty()) {
          if (end <= kLongestLine) line(rest.substr(0, end));
        } else {
          partial.append(rest.substr(0, end));
          if (partial.size() <= kLongestLine) line(partial);
        }
      }
      partial.clear();
      overlong = false;
      rest.remove_prefix(end + 1);
    }
    if (!overlong) partial.append(rest);
    if (partial.size() > kLongestLine) {
      overlong = true;
      partial.clear();
    }
  }
  if (!overlong && !partial.empty()) line(partial);
  return LinesRead::kWhole;
}

}  // namespace

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::size_t limit) {
  return ReadOpened(::open(path.c_str(), kFlags), limit).contents;
}

std::optional<std::string> ReadSmallFileAt(int dirFd, const char* name, std::size_t limit) {
  return ReadOpened(::openat(dirFd, name, kFlags), limit).contents;
}

SmallFileRead ReadSmallFileTellingWhy(const std::filesystem::path& path, std::size_t limit) {
  return ReadOpened(::open(path.c_str(), kFlags), limit);
}

LinesRead ForEachLineAt(int dirFd, const char* name, std::size_t limit,
                        const std::function<void(std::string_view)>& line) {
  const int fd = ::openat(dirFd, name, kFlags);
  if (fd < 0) return LinesRead::kUnreadable;
  const LinesRead read = ReadLines(fd, limit, line);
  ::close(fd);
  return read;
}

bool Exists(const std::filesystem::path& path) { return ExistsAt(AT_FDCWD, path.c_str()); }

bool ExistsAt(int dirFd, const char* name) {
  struct stat status {};
  // Something unreadable in the way still stands there.
  return ::fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 ||
         (errno != ENOENT && errno != ENOTDIR);
}

std::optional<std::string> Trimmed(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  const auto first = std::find_if_not(text->begin(), text->end(), IsSpace);
  const auto last = std::find_if_not(text->rbegin(), text->rend(), IsSpace).base();
  if (first >= last) return std::nullopt;
  return std::string(first, last);
}

}  // namespace survey::linux_ports
