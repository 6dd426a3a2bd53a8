#include "survey/device_map_linux.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "survey/com_numbering_linux.h"
#include "survey/small_file_linux.h"

namespace survey {

namespace fs = std::filesystem;
using linux_ports::LinuxPort;

namespace {

// Longer than any attribute the listing reads: a type number, "major:minor".
constexpr std::size_t kLongestAttribute = 64;

// The kernel keeps a ttyS slot for every legacy UART it might have and marks
// the ones with no hardware behind them as type 0. An unreadable type is not
// taken as proof of absence. Kernels before the type attribute leave the
// slots on the bare serial8250 platform device, where no UART found by PNP,
// ACPI, PCI or a device tree ever sits.
bool IsPhantomUart(const std::string& kernelName, const fs::path& entry) {
  if (!kernelName.starts_with("ttyS")) return false;
  if (!linux_ports::Exists(entry / "type")) {
    std::error_code error;
    const fs::path device = fs::read_symlink(entry / "device", error);
    return !error && device.filename() == "serial8250";
  }
  const auto type =
      linux_ports::Trimmed(linux_ports::ReadSmallFile(entry / "type", kLongestAttribute));
  return type == "0";
}

// "188:0": the tty's device number, which its node must carry.
std::optional<dev_t> DeviceNumberOf(const fs::path& entry) {
  const auto text =
      linux_ports::Trimmed(linux_ports::ReadSmallFile(entry / "dev", kLongestAttribute));
  if (!text) return std::nullopt;
  const auto colon = text->find(':');
  if (colon == std::string::npos) return std::nullopt;
  unsigned major = 0;
  unsigned minor = 0;
  const char* begin = text->data();
  const char* end = begin + text->size();
  const auto majorEnd = std::from_chars(begin, begin + colon, major);
  const auto minorEnd = std::from_chars(begin + colon + 1, end, minor);
  if (majorEnd.ec != std::errc() || majorEnd.ptr != begin + colon || minorEnd.ec != std::errc() ||
      minorEnd.ptr != end) {
    return std::nullopt;
  }
  return makedev(major, minor);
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
  std::error_code error;
  fs::directory_iterator it(ttyClassDir_, error);
  if (error) return false;

  std::vector<LinuxPort> ports;
  std::vector<std::string> kernelNames;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return false;
    const std::string kernelName = it->path().filename().string();
    // Virtual terminals, ptys and the like have no device behind them.
    if (!linux_ports::Exists(it->path() / "device") || IsPhantomUart(kernelName, it->path()))
      continue;
    kernelNames.push_back(kernelName);
    ports.push_back({kernelName,
                     (devDir_ / linux_ports::NodeNameOf(kernelName)).string(),
                     {},
                     0,
                     DeviceNumberOf(it->path())});
  }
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
  directory_->Replace(std::move(ports));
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
