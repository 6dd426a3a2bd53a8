// Whether a serial port is free, the Linux way. Linux lets a second program
// open a port that one already holds, so a successful open alone proves
// little; the probe also looks for every claim programs customarily make.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "survey/port_probe.h"
#include "survey/proc_holders_linux.h"

namespace survey {

struct LinuxProbeRoots {
  std::filesystem::path devDir = "/dev";
  std::vector<std::filesystem::path> lockDirs = {"/var/lock", "/run/lock"};
  std::filesystem::path procDir = "/proc";
};

// The work behind the answers, so that benchmarks can tell what a pass cost.
struct LinuxProbeStats {
  int procScans = 0;  // reads of every process's descriptors
  int opens = 0;      // ports opened, or tried
};

class LinuxPortProbe final : public PortProbe {
 public:
  // The roots are parameters only so tests can use fixture trees.
  explicit LinuxPortProbe(LinuxProbeRoots roots = {});

  // A pass reads /proc once, at its start: one read costs as much as trying
  // a hundred-odd ports, so it is not repeated for each.
  void BeginPass() override;
  void EndPass() override;
  bool CanOpenExclusively(const std::string& portName) override;

  const LinuxProbeStats& stats() const { return stats_; }

 private:
  bool IsOpenElsewhere(dev_t device);
  linux_ports::DeviceHolders ScanHolders();

  LinuxProbeRoots roots_;
  std::optional<linux_ports::DeviceHolders> passHolders_;  // set during a pass only
  LinuxProbeStats stats_;
};

}  // namespace survey
