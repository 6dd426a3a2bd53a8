#include "survey/device_map_win.h"

namespace survey {

// Read access only, where full access (KEY_ALL_ACCESS) would be the
// accessor's default: Windows refuses a standard user write access to
// HKEY_LOCAL_MACHINE, so asking for it would make every user but an
// administrator see "Open NG!!".
RegistryDeviceMap::RegistryDeviceMap(std::string keyPath)
    : keyPath_(std::move(keyPath)), registry_(KEY_READ) {
  registry_.SetRootKey(HKEY_LOCAL_MACHINE);
}

bool RegistryDeviceMap::Open() { return registry_.OpenKey(keyPath_, false); }

void RegistryDeviceMap::GetValueNames(TStringList& names) { registry_.GetValueNames(names); }

std::string RegistryDeviceMap::ReadString(const std::string& valueName) {
  return registry_.ReadString(valueName);
}

void RegistryDeviceMap::Close() { registry_.CloseKey(); }

}  // namespace survey
