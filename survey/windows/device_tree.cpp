#include "survey/windows/device_tree.h"

#include <optional>
#include <string>

namespace survey::windows_ports {

namespace {

// By full path from the system directory: a DLL of the same name beside the
// program or in the current directory is never loaded in its place.
HMODULE LoadSystemLibrary(const wchar_t* name) {
  wchar_t directory[MAX_PATH];
  const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(directory, length) + L"\\" + name;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <typename Function>
bool Find(HMODULE library, const char* name, Function& function) {
  const FARPROC found = library != nullptr ? GetProcAddress(library, name) : nullptr;
  // Through void*: a FARPROC is a pointer to some function of unknown type.
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(found));
  return function != nullptr;
}

std::optional<DeviceTree> Load() {
  const HMODULE setupApi = LoadSystemLibrary(L"setupapi.dll");
  const HMODULE configManager = LoadSystemLibrary(L"cfgmgr32.dll");
  DeviceTree tree{};
  const bool complete =
      Find(setupApi, "SetupDiGetClassDevsW", tree.getClassDevs) &&
      Find(setupApi, "SetupDiDestroyDeviceInfoList", tree.destroyDeviceInfoList) &&
      Find(setupApi, "SetupDiEnumDeviceInfo", tree.enumDeviceInfo) &&
      Find(setupApi, "SetupDiGetDeviceRegistryPropertyW", tree.getDeviceRegistryProperty) &&
      Find(setupApi, "SetupDiOpenDevRegKey", tree.openDevRegKey) &&
      Find(configManager, "CM_Get_DevNode_PropertyW", tree.getDevNodeProperty) &&
      Find(configManager, "CM_Get_Device_IDW", tree.getDeviceId) &&
      Find(configManager, "CM_Get_Parent", tree.getParent);
  if (!complete) return std::nullopt;
  return tree;
}

}  // namespace

const DeviceTree* LoadDeviceTree() {
  // The libraries stay loaded for the rest of the run, as imports would.
  static const std::optional<DeviceTree> tree = Load();
  return tree ? &*tree : nullptr;
}

}  // namespace survey::windows_ports
