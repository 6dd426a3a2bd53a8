// Whether a serial port is free, the Linux way. Linux lets a second program
// open a port that one already holds, so a successful open alone proves
// little; the probe also looks for every claim programs customarily make.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "survey/port_probe.h"

namespace survey {

struct LinuxProbeRoots {
  std::filesystem::path devDir = "/dev";
  std::vector<std::filesystem::path> lockDirs = {"/var/lock", "/run/lock"};
  std::filesystem::path procDir = "/proc";
};

class LinuxPortProbe final : public PortProbe {
 public:
  // The roots are parameters only so tests can use fixture trees.
  explicit LinuxPortProbe(LinuxProbeRoots roots = {});

  void BeginPass() override;
  void EndPass() override;
  bool CanOpenExclusively(const std::string& portName) override;

 private:
  LinuxProbeRoots roots_;
};

}  // namespace survey
