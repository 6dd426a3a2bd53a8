/*
 * Finds the real user of a process in the Uid line of its /proc status, then asks the user
 * database for the name. A number the database cannot name is given as digits, so an empty result
 * means the status gave no uid.
 */
#include "survey/linux/process_user.h"

#include <pwd.h>

#include <charconv>
#include <string_view>
#include <vector>

#include "survey/linux/small_file.h"

namespace survey::linux_ports {

namespace {

// More than the kernel writes in a process's status today.
constexpr std::size_t kLongestStatus = 16384;

}  // namespace

std::string UserName(uid_t uid) {
  std::vector<char> buffer(1024);
  passwd entry{};
  passwd* found = nullptr;
  // ERANGE means the entry did not fit: the buffer doubles from 1024 up to 65536 bytes, and past
  // that the number stands in.
  while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < 65536) {
    buffer.resize(buffer.size() * 2);
  }
  return found != nullptr ? found->pw_name : std::to_string(uid);
}

std::string UserOfProcess(const std::filesystem::path& procDir, pid_t pid) {
  const auto status = ReadSmallFile(procDir / std::to_string(pid) / "status", kLongestStatus);
  if (!status) return {};
  // "Uid:\t1000\t1000\t1000\t1000": real, effective, saved and file system.
  constexpr std::string_view kUid = "\nUid:";
  // The newline in the key ties the match to a line's start, so "Uid:" inside another field's
  // value is passed over.
  const std::size_t at = status->find(kUid);
  if (at == std::string::npos) return {};
  const char* begin = status->data() + at + kUid.size();
  const char* end = status->data() + status->size();
  while (begin != end && (*begin == '\t' || *begin == ' ')) ++begin;
  uid_t uid = 0;
  // from_chars skips no blanks itself, and stops at the tab after the first number, the real uid.
  const auto [stop, error] = std::from_chars(begin, end, uid);
  if (error != std::errc() || stop == begin) return {};
  return UserName(uid);
}

}  // namespace survey::linux_ports
