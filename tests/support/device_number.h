// What sysfs tells of a tty's device number, for fixture trees whose ports
// are pseudo-terminals: the probe checks a port's node against it.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace testing_support {

inline dev_t DeviceNumberOf(const std::filesystem::path& node) {
  struct stat status {};
  if (::stat(node.c_str(), &status) != 0) throw std::runtime_error("stat " + node.string());
  return status.st_rdev;
}

// Writes <entry>/dev as the kernel does: "136:3\n".
inline void WriteDevAttribute(const std::filesystem::path& entry,
                              const std::filesystem::path& node) {
  const dev_t device = DeviceNumberOf(node);
  std::ofstream(entry / "dev") << major(device) << ":" << minor(device) << "\n";
}

// Makes <ttyClassDir>/<kernelName> with the dev attribute of `node`: all a
// probe reads of a port's tty.
inline void AddTtyEntry(const std::filesystem::path& ttyClassDir, const std::string& kernelName,
                        const std::filesystem::path& node) {
  std::filesystem::create_directories(ttyClassDir / kernelName);
  WriteDevAttribute(ttyClassDir / kernelName, node);
}

}  // namespace testing_support
