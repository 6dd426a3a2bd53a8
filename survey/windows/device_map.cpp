#include "survey/windows/device_map.h"

#include <windows.h>

#include <string_view>

#include "vcl/wide_text_win.h"

namespace survey {

// Read access only, where full access (KEY_ALL_ACCESS) would be the
// accessor's default: Windows refuses a standard user write access to
// HKEY_LOCAL_MACHINE, so asking for it would make every user but an
// administrator see "Open NG!!".
RegistryDeviceMap::RegistryDeviceMap(std::string keyPath)
    : keyPath_(std::move(keyPath)), registry_(KEY_READ) {
  registry_.SetRootKey(HKEY_LOCAL_MACHINE);
}

bool RegistryDeviceMap::Open() {
  if (registry_.OpenKey(keyPath_, false)) return true;
  openError_ = GetLastError();
  return false;
}

std::string RegistryDeviceMap::OpenProblem() const {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, openError_, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring_view reason(text != nullptr ? text : L"", length);
  // The system's sentence ends its line; ours goes on.
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r')) {
    reason.remove_suffix(1);
  }
  std::string problem = "HKEY_LOCAL_MACHINE" + keyPath_ + ": ";
  problem += reason.empty() ? "error " + std::to_string(openError_) : vcl::Utf8FromWide(reason);
  if (text != nullptr) LocalFree(text);
  return problem;
}

void RegistryDeviceMap::GetValueNames(TStringList& names) { registry_.GetValueNames(names); }

std::string RegistryDeviceMap::ReadString(const std::string& valueName) {
  return registry_.ReadString(valueName);
}

void RegistryDeviceMap::Close() { registry_.CloseKey(); }

}  // namespace survey
