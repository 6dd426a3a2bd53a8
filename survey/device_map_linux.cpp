#include "survey/device_map_linux.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "survey/com_numbering_linux.h"
#include "survey/directory_linux.h"
#include "survey/small_file_linux.h"

namespace survey {

namespace fs = std::filesystem;
using linux_ports::LinuxPort;

namespace {

// Longer than any attribute the listing reads: a type number.
constexpr std::size_t kLongestAttribute = 64;

// An attribute of the tty entry `name` in the open class directory: each
// look is relative to it, so the kernel walks only the entry's own link.
std::optional<std::string> AttributeOf(int classFd, const std::string& name,
                                       const char* attribute) {
  const std::string path = name + "/" + attribute;
  return linux_ports::Trimmed(
      linux_ports::ReadSmallFileAt(classFd, path.c_str(), kLongestAttribute));
}

bool HasAt(int classFd, const std::string& name, const char* attribute) {
  const std::string path = name + "/" + attribute;
  return linux_ports::ExistsAt(classFd, path.c_str());
}

// The kernel keeps a ttyS slot for every legacy UART it might have and marks
// the ones with no hardware behind them as type 0. An unreadable type is not
// taken as proof of absence. Kernels before the type attribute leave the
// slots on the bare serial8250 platform device, where no UART found by PNP,
// ACPI, PCI or a device tree ever sits.
bool IsPhantomUart(int classFd, const std::string& kernelName) {
  if (!kernelName.starts_with("ttyS")) return false;
  if (!HasAt(classFd, kernelName, "type")) {
    const std::string path = kernelName + "/device";
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(classFd, path.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return false;
    return fs::path(std::string(target, static_cast<std::size_t>(length))).filename() ==
           "serial8250";
  }
  return AttributeOf(classFd, kernelName, "type") == "0";
}

}  // namespace

SysfsDeviceMap::SysfsDeviceMap(fs::path ttyClassDir, fs::path devDir,
                               std::shared_ptr<linux_ports::PortDirectory> directory)
    : ttyClassDir_(std::move(ttyClassDir)),
      devDir_(std::move(devDir)),
      directory_(directory ? std::move(directory)
                           : std::make_shared<linux_ports::PortDirectory>()) {}

bool SysfsDeviceMap::Open() {
  directory_->Replace({});
  const auto classDir = linux_ports::Directory::OpenAt(AT_FDCWD, ttyClassDir_.c_str());
  if (!classDir.IsOpen()) return false;

  std::vector<LinuxPort> ports;
  std::vector<std::string> kernelNames;
  const int failed = classDir.ForEach([&](std::string_view entry) {
    const std::string kernelName(entry);
    // Virtual terminals, ptys and the like have no device behind them.
    if (!HasAt(classDir.Fd(), kernelName, "device") || IsPhantomUart(classDir.Fd(), kernelName)) {
      return true;
    }
    kernelNames.push_back(kernelName);
    ports.push_back({kernelName,
                     (devDir_ / linux_ports::NodeNameOf(kernelName)).string(),
                     {},
                     0,
                     std::nullopt});
    return true;
  });
  if (failed != 0) return false;
  const std::vector<int> numbers = linux_ports::NumberPorts(kernelNames);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    ports[i].comNumber = numbers[i];
    ports[i].portName = linux_ports::PortNameOf(ports[i].kernelName, numbers[i]);
  }

  // Numbered ports by number, then the rest by name: the same order every run.
  std::sort(ports.begin(), ports.end(), [](const LinuxPort& a, const LinuxPort& b) {
    const bool aNumbered = a.comNumber != 0;
    const bool bNumbered = b.comNumber != 0;
    if (aNumbered != bNumbered) return aNumbered;
    if (aNumbered) return a.comNumber < b.comNumber;
    return a.kernelName < b.kernelName;
  });
  directory_->Replace(std::move(ports), ttyClassDir_);
  return true;
}

void SysfsDeviceMap::GetValueNames(TStringList& names) {
  names.Clear();
  for (const LinuxPort& port : directory_->All()) names.Add(port.node);
}

std::string SysfsDeviceMap::ReadString(const std::string& valueName) {
  // Like a registry value that has vanished: no data, no error.
  const LinuxPort* port = directory_->FindByNode(valueName);
  return port ? port->portName : std::string();
}

// The listing outlives the open key: the probe and the details source go on
// looking its ports up for as long as the table shows them.
void SysfsDeviceMap::Close() {}

}  // namespace survey
