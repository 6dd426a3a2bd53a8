// Devices in Windows's device tree, made through SetupAPI for a test and
// removed after it: what a port's driver would leave there, written by hand.
#pragma once

// initguid.h makes devguid.h and devpkey.h define what they declare, so it
// must come first.
// clang-format off
#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>
// clang-format on

#include <optional>
#include <stdexcept>
#include <string>

// Exported by setupapi.dll since Windows Vista, but missing from mingw-w64's
// header.
extern "C" WINSETUPAPI BOOL WINAPI SetupDiSetDevicePropertyW(HDEVINFO, PSP_DEVINFO_DATA,
                                                             const DEVPROPKEY*, DEVPROPTYPE,
                                                             const BYTE*, DWORD, DWORD);

namespace testing_support {

// What a test gives a device; every text but the instance ID is optional.
struct DeviceSpec {
  std::wstring instanceId;  // "USB\\VID_2341&PID_0043\\7503…"
  std::optional<std::wstring> portName;
  std::optional<std::wstring> hardwareId;
  std::optional<std::wstring> friendlyName;
  std::optional<std::wstring> manufacturer;
  std::optional<std::wstring> service;
  std::optional<std::wstring> busReportedDescription;
  const GUID* deviceClass = &GUID_DEVCLASS_PORTS;
};

class FixtureDevice {
 public:
  explicit FixtureDevice(const DeviceSpec& spec) {
    list_ = SetupDiCreateDeviceInfoList(spec.deviceClass, nullptr);
    if (list_ == INVALID_HANDLE_VALUE) Fail("SetupDiCreateDeviceInfoList");
    device_.cbSize = sizeof device_;
    if (!SetupDiCreateDeviceInfoW(list_, spec.instanceId.c_str(), spec.deviceClass, nullptr,
                                  nullptr, 0, &device_)) {
      Fail("SetupDiCreateDeviceInfo");
    }
    if (spec.hardwareId) {
      // A list of strings: each with its NUL, and one more at the end.
      std::wstring list = *spec.hardwareId;
      list.append(2, L'\0');
      SetProperty(SPDRP_HARDWAREID, list);
    }
    if (spec.friendlyName) SetProperty(SPDRP_FRIENDLYNAME, *spec.friendlyName + L'\0');
    if (spec.manufacturer) SetProperty(SPDRP_MFG, *spec.manufacturer + L'\0');
    if (spec.service) SetProperty(SPDRP_SERVICE, *spec.service + L'\0');
    if (!SetupDiRegisterDeviceInfo(list_, &device_, 0, nullptr, nullptr, nullptr)) {
      Fail("SetupDiRegisterDeviceInfo");
    }
    if (spec.busReportedDescription) {
      const std::wstring& text = *spec.busReportedDescription;
      if (!SetupDiSetDevicePropertyW(list_, &device_, &DEVPKEY_Device_BusReportedDeviceDesc,
                                     DEVPROP_TYPE_STRING,
                                     reinterpret_cast<const BYTE*>(text.c_str()),
                                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)), 0)) {
        Fail("SetupDiSetDeviceProperty");
      }
    }
    if (spec.portName) {
      const HKEY key = SetupDiCreateDevRegKeyW(list_, &device_, DICS_FLAG_GLOBAL, 0, DIREG_DEV,
                                               nullptr, nullptr);
      if (key == INVALID_HANDLE_VALUE) Fail("SetupDiCreateDevRegKey");
      const std::wstring& name = *spec.portName;
      const LONG result =
          RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                         static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
      RegCloseKey(key);
      if (result != ERROR_SUCCESS) Fail("writing PortName");
    }
  }
  ~FixtureDevice() {
    SetupDiRemoveDevice(list_, &device_);
    SetupDiDestroyDeviceInfoList(list_);
  }
  FixtureDevice(const FixtureDevice&) = delete;
  FixtureDevice& operator=(const FixtureDevice&) = delete;

 private:
  void SetProperty(DWORD property, const std::wstring& bytes) {
    if (!SetupDiSetDeviceRegistryPropertyW(list_, &device_, property,
                                           reinterpret_cast<const BYTE*>(bytes.data()),
                                           static_cast<DWORD>(bytes.size() * sizeof(wchar_t)))) {
      Fail("SetupDiSetDeviceRegistryProperty " + std::to_string(property));
    }
  }
  [[noreturn]] void Fail(const std::string& what) {
    const DWORD error = GetLastError();
    if (list_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(list_);
    throw std::runtime_error(what + " failed with error " + std::to_string(error));
  }

  HDEVINFO list_ = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA device_{};
};

}  // namespace testing_support
