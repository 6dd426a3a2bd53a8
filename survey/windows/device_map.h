// The serial ports Windows has registered: the values of the registry key
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM. A value's name is the driver's device
// (\Device\Serial0) and its data the port name (COM1).
#pragma once

#include <string>

#include "survey/device_map.h"
#include "vcl/registry.h"

namespace survey {

class RegistryDeviceMap final : public DeviceMap {
 public:
  static constexpr const char* kSerialCommKey = "\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

  // The key below HKEY_LOCAL_MACHINE is a parameter only so tests can point
  // the map at a key that does not exist.
  explicit RegistryDeviceMap(std::string keyPath = kSerialCommKey);

  bool Open() override;
  // "HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM: The system cannot find
  // the file specified."
  std::string OpenProblem() const override;
  void GetValueNames(TStringList& names) override;
  std::string ReadString(const std::string& valueName) override;
  void Close() override;

 private:
  std::string keyPath_;
  TRegistry registry_;
  unsigned long openError_ = 0;
};

}  // namespace survey
