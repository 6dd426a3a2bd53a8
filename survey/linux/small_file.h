// Reading the small text files that the kernel and other programs leave for
// us: sysfs attributes, /proc entries, UUCP lock files. Any of them may be
// replaced by something hostile (a FIFO that never answers, a link planted
// in a world-writable directory that leads into a serial port), so they are
// all read one way.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace survey::linux_ports {

// At most `limit` bytes of the regular file at `path`, without following a
// link in its place and without ever waiting: nothing when it is missing,
// unreadable, or anything but a regular file. The type is checked on the
// open descriptor, so a swap between a check and the open cannot slip by.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::size_t limit);

// The same, relative to an open directory.
std::optional<std::string> ReadSmallFileAt(int dirFd, const char* name, std::size_t limit);

// The same read, for a caller to whom a file that could not be read is not
// the same as one that is not there: a claim we may not read, or could not
// for want of a descriptor, is still a claim.
struct SmallFileRead {
  std::optional<std::string> contents;  // when it was read
  // When it was not: the errno of the call that failed (ENOENT when nothing
  // is there, ELOOP when a link is), or 0 when what stands there is no
  // regular file.
  int error = 0;
};
SmallFileRead ReadSmallFileTellingWhy(const std::filesystem::path& path, std::size_t limit);

// A long text file read a line at a time, so that only what the caller keeps
// of it takes memory: each line, without its newline, goes to `line`. At
// most `limit` bytes are read; a file longer than that is cut, which is told
// so that the lines seen are not taken for all there are. A line longer
// than a page is no line of the kernel's, and is passed over.
enum class LinesRead { kWhole, kCut, kUnreadable };
LinesRead ForEachLineAt(int dirFd, const char* name, std::size_t limit,
                        const std::function<void(std::string_view)>& line);

// Whether anything, a dangling link included, stands at `path`.
bool Exists(const std::filesystem::path& path);
bool ExistsAt(int dirFd, const char* name);

// The text with the blanks and newline around it taken off; nothing when
// none is left.
std::optional<std::string> Trimmed(std::optional<std::string> text);

}  // namespace survey::linux_ports
