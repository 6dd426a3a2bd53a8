// The serial ports the kernel has registered, read from sysfs and presented
// as a device map: value name = device node, data = its COM name.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "survey/device_map.h"
#include "survey/port_directory_linux.h"

namespace survey {

class SysfsDeviceMap final : public DeviceMap {
 public:
  // Both roots are parameters only so tests can point them at fixture trees.
  // Each listing is also handed to `directory`, where the probe and the
  // details source look its ports up.
  SysfsDeviceMap(std::filesystem::path ttyClassDir, std::filesystem::path devDir,
                 std::shared_ptr<linux_ports::PortDirectory> directory = nullptr);

  bool Open() override;
  void GetValueNames(TStringList& names) override;
  std::string ReadString(const std::string& valueName) override;
  void Close() override;

  std::shared_ptr<const linux_ports::PortDirectory> Directory() const { return directory_; }

 private:
  std::filesystem::path ttyClassDir_;
  std::filesystem::path devDir_;
  std::shared_ptr<linux_ports::PortDirectory> directory_;
};

}  // namespace survey
