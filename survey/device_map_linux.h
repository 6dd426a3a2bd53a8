// The serial ports the kernel has registered, read from sysfs and presented
// as a device map: value name = device node, data = its COM name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "survey/device_map.h"

namespace survey {

class SysfsDeviceMap final : public DeviceMap {
 public:
  // Both roots are parameters only so tests can point them at fixture trees.
  SysfsDeviceMap(std::filesystem::path ttyClassDir, std::filesystem::path devDir);

  bool Open() override;
  void GetValueNames(TStringList& names) override;
  std::string ReadString(const std::string& valueName) override;
  void Close() override;

 private:
  struct Entry {
    std::string node;      // the value name, e.g. "/dev/ttyUSB0"
    std::string portName;  // the data, e.g. "COM33", or the kernel name when unnumbered
    int comNumber;         // 0 when unnumbered
  };

  std::filesystem::path ttyClassDir_;
  std::filesystem::path devDir_;
  std::vector<Entry> entries_;
};

}  // namespace survey
