// The serial ports Windows has registered: the values of the registry key
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM. A value's name is the driver's device
// (\Device\Serial0) and its data the port name (COM1).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "survey/device_map.h"

namespace survey {

class RegistryDeviceMap final : public DeviceMap {
 public:
  static constexpr const char* kSerialCommKey = "\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

  // The key below HKEY_LOCAL_MACHINE is a parameter only so tests can point
  // the map at a key that does not exist.
  explicit RegistryDeviceMap(std::string keyPath = kSerialCommKey);
  ~RegistryDeviceMap() override { Close(); }
  RegistryDeviceMap(const RegistryDeviceMap&) = delete;
  RegistryDeviceMap& operator=(const RegistryDeviceMap&) = delete;

  bool Open() override;
  // "HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM: The system cannot find
  // the file specified."
  std::string OpenProblem() const override;
  // The values as the registry enumerates them, each read by the name it
  // holds: a name is a counted string there, and may hold a NUL, or a lone
  // surrogate that its UTF-8 spelling turns into U+FFFD.
  std::vector<DeviceMapEntry> Entries() override;
  void Close() override;

 private:
  std::string keyPath_;
  HKEY key_ = nullptr;
  unsigned long openError_ = 0;
};

}  // namespace survey
