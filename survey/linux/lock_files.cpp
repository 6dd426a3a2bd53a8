#include "survey/linux/lock_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "survey/linux/directory.h"
#include "survey/linux/small_file.h"

namespace survey::linux_ports {

namespace {

// Longer than any lock file: a padded pid, then at most a program and a user name.
constexpr std::size_t kLongestLockFile = 128;

constexpr std::string_view kLockPrefix = "LCK..";

// A process we may not signal is still alive.
bool IsLive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Errors that say nothing of the file asked for, only that nothing could be
// opened just then.
bool OutOfRoom(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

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
  for (const std::filesystem::path& dir : lockDirs) listing.Add(dir);
  return listing;
}

void LockFileListing::Add(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  const Directory directory = Directory::OpenAt(AT_FDCWD, dir.c_str());
  // A directory that is missing holds no lock file; one we may search but
  // not list, or that fails to list, still may. Out of descriptors or
  // memory, every lock file's open would fail the same way.
  if (!directory.IsOpen()) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      names_.emplace_back(std::move(names));
      return;
    }
    if (OutOfRoom(error) && !failure_) {
      failure_ = "could not list " + dir.string() + " (" + std::strerror(error) + ")";
    }
    names_.emplace_back(std::nullopt);
    return;
  }
  const int error = directory.ForEach([&](std::string_view name) {
    if (name.starts_with(kLockPrefix)) names.emplace_back(name);
    return true;
  });
  if (error != 0) {
    names_.emplace_back(std::nullopt);
    return;
  }
  std::sort(names.begin(), names.end());
  names_.emplace_back(std::move(names));
}

bool LockFileListing::MayHold(std::size_t dirIndex, std::string_view fileName) const {
  if (dirIndex >= names_.size() || !names_[dirIndex]) return true;
  const auto& names = *names_[dirIndex];
  return std::binary_search(names.begin(), names.end(), fileName);
}

namespace {

// What one lock file claims.
LockClaim ClaimOf(const std::filesystem::path& file, pid_t self) {
  // The lock directories are world-writable: a link planted under a lock
  // file's name could lead into the port itself, and reading it would take
  // bytes meant for the program that holds the port.
  const SmallFileRead read = ReadSmallFileTellingWhy(file, kLongestLockFile);
  if (read.contents) {
    const auto pid = PidInLockFile(*read.contents);
    if (pid && *pid != self && IsLive(*pid)) return {LockClaim::Kind::kLive, *pid, {}};
    return {};
  }
  // Nothing there, a link (refused, not followed), or no regular file.
  if (read.error == 0 || read.error == ENOENT || read.error == ENOTDIR || read.error == ELOOP) {
    return {};
  }
  const std::string because = file.string() + " (" + std::strerror(read.error) + ")";
  if (read.error == EACCES || read.error == EPERM) {
    // Another user's lock file, readable by them alone, is their claim all
    // the same, unless it is no lock file at all; a directory we may not
    // search tells nothing of what it holds.
    struct stat status {};
    if (::fstatat(AT_FDCWD, file.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISREG(status.st_mode)) return {};
      return {LockClaim::Kind::kUnreadable, 0, "could not read " + because};
    }
    if (errno == ENOENT || errno == ENOTDIR) return {};
  }
  return {LockClaim::Kind::kUnchecked, 0, "could not read " + because};
}

}  // namespace

LockClaim LockClaimOn(std::string_view kernelName,
                      const std::vector<std::filesystem::path>& lockDirs, pid_t self,
                      const LockFileListing* listing) {
  const std::string fileName = std::string(kLockPrefix) + std::string(kernelName);
  LockClaim strongest;
  for (std::size_t index = 0; index < lockDirs.size(); ++index) {
    if (listing != nullptr && !listing->MayHold(index, fileName)) continue;
    LockClaim claim = ClaimOf(lockDirs[index] / fileName, self);
    if (claim.kind == LockClaim::Kind::kLive) return claim;
    if (claim.kind > strongest.kind) strongest = std::move(claim);
  }
  return strongest;
}

}  // namespace survey::linux_ports
