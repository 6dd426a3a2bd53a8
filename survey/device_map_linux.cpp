#include "survey/device_map_linux.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "survey/com_numbering_linux.h"

namespace survey {

namespace fs = std::filesystem;

namespace {

// Virtual terminals, ptys and the like have no device behind them.
bool HasDevice(const fs::path& entry) {
  std::error_code ignored;
  return fs::symlink_status(entry / "device", ignored).type() != fs::file_type::not_found;
}

// The kernel keeps a ttyS slot for every legacy UART it might have and marks
// the ones with no hardware behind them as type 0. An unreadable type is not
// taken as proof of absence.
bool IsPhantomUart(const std::string& kernelName, const fs::path& entry) {
  if (!kernelName.starts_with("ttyS")) return false;
  // sysfs attributes are plain files; anything else in the place of one (a
  // FIFO in a fixture tree) could keep the read waiting for good.
  std::error_code error;
  if (!fs::is_regular_file(entry / "type", error)) return false;
  std::ifstream typeFile(entry / "type");
  int type = -1;
  return typeFile >> type && type == 0;
}

// sysfs spells a '/' in a device name as '!'.
std::string NodeNameOf(std::string kernelName) {
  std::replace(kernelName.begin(), kernelName.end(), '!', '/');
  return kernelName;
}

}  // namespace

SysfsDeviceMap::SysfsDeviceMap(fs::path ttyClassDir, fs::path devDir)
    : ttyClassDir_(std::move(ttyClassDir)), devDir_(std::move(devDir)) {}

bool SysfsDeviceMap::Open() {
  entries_.clear();
  std::error_code error;
  fs::directory_iterator it(ttyClassDir_, error);
  if (error) return false;

  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return false;
    const std::string kernelName = it->path().filename().string();
    if (!HasDevice(it->path()) || IsPhantomUart(kernelName, it->path())) continue;
    const auto comNumber = linux_ports::ComNumberOf(kernelName);
    entries_.push_back({(devDir_ / NodeNameOf(kernelName)).string(),
                        comNumber ? "COM" + std::to_string(*comNumber) : kernelName,
                        comNumber.value_or(0)});
  }

  // Numbered ports by number, then the rest by name: the same order every run.
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    const bool aNumbered = a.comNumber != 0;
    const bool bNumbered = b.comNumber != 0;
    if (aNumbered != bNumbered) return aNumbered;
    if (aNumbered) return a.comNumber < b.comNumber;
    return a.portName < b.portName;
  });
  return true;
}

void SysfsDeviceMap::GetValueNames(TStringList& names) {
  names.Clear();
  for (const Entry& entry : entries_) names.Add(entry.node);
}

std::string SysfsDeviceMap::ReadString(const std::string& valueName) {
  // Like a registry value that has vanished: no data, no error.
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& entry) { return entry.node == valueName; });
  return it == entries_.end() ? std::string() : it->portName;
}

void SysfsDeviceMap::Close() { entries_.clear(); }

}  // namespace survey
