// SetupAPI and the configuration manager, where Windows keeps what it knows
// of each device. Only a port's details need them, and a listing or a Find
// asks for none: linked in, they would be loaded (with what they import in
// turn) by every run of both programs. They are loaded at the first details
// asked for instead.
#pragma once

// <cfgmgr32.h> and <setupapi.h> build on <windows.h>.
// clang-format off
#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>
// clang-format on

namespace survey::windows_ports {

struct DeviceTree {
  decltype(&::SetupDiGetClassDevsW) getClassDevs;
  decltype(&::SetupDiDestroyDeviceInfoList) destroyDeviceInfoList;
  decltype(&::SetupDiEnumDeviceInfo) enumDeviceInfo;
  decltype(&::SetupDiGetDeviceRegistryPropertyW) getDeviceRegistryProperty;
  decltype(&::SetupDiOpenDevRegKey) openDevRegKey;
  decltype(&::CM_Get_DevNode_PropertyW) getDevNodeProperty;
  decltype(&::CM_Get_Device_IDW) getDeviceId;
  decltype(&::CM_Get_Parent) getParent;
};

// The functions, from the system directory's own DLLs, loaded once; nothing
// when either DLL or any function is missing.
const DeviceTree* LoadDeviceTree();

}  // namespace survey::windows_ports
