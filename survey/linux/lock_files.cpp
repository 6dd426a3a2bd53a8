#include "survey/linux/lock_files.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "survey/linux/directory.h"
#include "survey/linux/small_file.h"

namespace survey::linux_ports {

namespace {

// Longer than any lock file: a padded pid, then at most a program and a user name.
constexpr std::size_t kLongestLockFile = 128;

constexpr std::string_view kLockPrefix = "LCK..";

// A process we may not signal is still alive.
bool IsLive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<pid_t> PidInLockFile(std::string_view contents) {
  // A pid below the kernel's limit leaves the top byte of a binary int zero,
  // and the text form never holds a zero byte.
  if (contents.size() == sizeof(std::int32_t) && contents.find('\0') != std::string_view::npos) {
    std::int32_t pid = 0;
    std::memcpy(&pid, contents.data(), sizeof pid);
    return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
  }
  std::size_t start = 0;
  while (start < contents.size() && IsSpace(contents[start])) ++start;
  const char* first = contents.data() + start;
  const char* last = contents.data() + contents.size();
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(first, last, pid);
  if (error != std::errc() || (end != last && !IsSpace(*end))) return std::nullopt;
  // kill() reads 0 and negative numbers as process groups or as every
  // process; no lock holder is named that way.
  if (pid <= 0) return std::nullopt;
  return pid;
}

LockFileListing LockFileListing::Take(const std::vector<std::filesystem::path>& lockDirs) {
  LockFileListing listing;
  for (const std::filesystem::path& dir : lockDirs) {
    std::vector<std::string> names;
    const Directory directory = Directory::OpenAt(AT_FDCWD, dir.c_str());
    // A directory that is missing holds no lock file; one we may search but
    // not list, or that fails to list, still may.
    if (!directory.IsOpen()) {
      if (errno == ENOENT || errno == ENOTDIR) {
        listing.names_.emplace_back(std::move(names));
      } else {
        listing.names_.emplace_back(std::nullopt);
      }
      continue;
    }
    const int error = directory.ForEach([&](std::string_view name) {
      if (name.starts_with(kLockPrefix)) names.emplace_back(name);
      return true;
    });
    if (error != 0) {
      listing.names_.emplace_back(std::nullopt);
      continue;
    }
    std::sort(names.begin(), names.end());
    listing.names_.emplace_back(std::move(names));
  }
  return listing;
}

bool LockFileListing::MayHold(std::size_t dirIndex, std::string_view fileName) const {
  if (dirIndex >= names_.size() || !names_[dirIndex]) return true;
  const auto& names = *names_[dirIndex];
  return std::binary_search(names.begin(), names.end(), fileName);
}

std::optional<pid_t> LiveLockOwner(std::string_view kernelName,
                                   const std::vector<std::filesystem::path>& lockDirs, pid_t self,
                                   const LockFileListing* listing) {
  const std::string fileName = std::string(kLockPrefix) + std::string(kernelName);
  for (std::size_t index = 0; index < lockDirs.size(); ++index) {
    const std::filesystem::path& dir = lockDirs[index];
    if (listing != nullptr && !listing->MayHold(index, fileName)) continue;
    // The lock directories are world-writable: a link planted under a lock
    // file's name could lead into the port itself, and reading it would take
    // bytes meant for the program that holds the port.
    const auto contents = ReadSmallFile(dir / fileName, kLongestLockFile);
    if (!contents) continue;
    const auto pid = PidInLockFile(*contents);
    if (pid && *pid != self && IsLive(*pid)) return pid;
  }
  return std::nullopt;
}

}  // namespace survey::linux_ports
