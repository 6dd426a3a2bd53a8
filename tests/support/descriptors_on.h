// Which processes hold a device open, found as the probe finds holders: by
// the device number behind every descriptor of every process, whatever path
// or mount led there. Linux only; root sees every process.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace testing_support {

// "pid <pid> (<command>) fd <n>" for each descriptor that leads to the
// character device `node` is.
inline std::vector<std::string> DescriptorsOn(const std::filesystem::path& node) {
  namespace fs = std::filesystem;
  struct stat wanted {};
  if (::stat(node.c_str(), &wanted) != 0) {
    throw std::system_error(errno, std::generic_category(), "stat " + node.string());
  }
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& process : fs::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code gone;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", gone)) {
      struct stat seen {};
      if (::stat(fd.path().c_str(), &seen) != 0) continue;
      if (!S_ISCHR(seen.st_mode) || seen.st_rdev != wanted.st_rdev) continue;
      std::string command;
      std::getline(std::ifstream(process.path() / "comm"), command);
      found.push_back("pid " + pid + " (" + command + ") fd " + fd.path().filename().string());
    }
  }
  return found;
}

// The list on one line, "none" for none.
inline std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "; ") + line;
  return text.empty() ? "none" : text;
}

}  // namespace testing_support
