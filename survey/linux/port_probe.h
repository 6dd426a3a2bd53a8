// Whether a serial port is free, the Linux way. Linux lets a second program
// open a port that one already holds, so a successful open alone proves
// little; the probe also looks for every claim programs customarily make,
// and tells who made them. Exclusive mode can only be asked of an open
// port, so a passive probe, which opens nothing, cannot see it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "survey/linux/lock_files.h"
#include "survey/linux/proc_holders.h"
#include "survey/port_probe.h"

namespace survey {

struct LinuxProbeRoots {
  std::vector<std::filesystem::path> lockDirs = {"/var/lock", "/run/lock"};
  std::filesystem::path procDir = "/proc";
  std::size_t lockListLimit = linux_ports::kLongestLockList;  // bytes of <procDir>/locks
  // Where a port's device number is read, to tell its node from another.
  std::filesystem::path ttyClassDir = "/sys/class/tty";
  // How long a pass's start waits on the lock directories and the ports'
  // nodes, which may never answer; a pass that waited in vain calls no
  // port free.
  std::chrono::milliseconds startDeadline = kPortDeadline;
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

  // A pass reads /proc, and lists the lock directories, at its start: one
  // read costs as much as trying a hundred-odd ports, so it is not repeated
  // for each. A port tried more than a second later (a pass waiting on ports
  // that do not answer lasts minutes) is judged on a new read, which serves
  // the ports tried in the second after it.
  PassView BeginPass(const std::vector<PortRecord>& ports) override;
  void EndPass() override;
  PortAnswer Probe(const PortRecord& port) override;
  // The call holds a share of the pass (what BeginPass read, the roots, the
  // mode), and of the counters: never this object. Its open looks at the
  // port and opens it; its answer, on the pass's thread, names the holders.
  ProbeCall Prepare(const PortRecord& port) override;
  bool SetPassive(bool passive) override;

  // What was done so far, late calls included.
  LinuxProbeStats stats() const;

  // What a pass has read once for all its ports, and how it looks; read
  // alone once made, so that its calls may run at once.
  struct Pass;
  struct Counters {
    std::atomic<int> procScans = 0;
    std::atomic<int> opens = 0;
  };

 private:
  LinuxProbeRoots roots_;
  bool passive_ = false;
  std::shared_ptr<const Pass> pass_;  // during a pass only
  std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
};

// What a pass that read `scan` of `procDir` could see, told as what its
// reader can do about what it could not: `asRoot`, whether it runs as root.
PassView ViewOf(const linux_ports::DeviceHolders& scan, const std::filesystem::path& procDir,
                bool asRoot);

}  // namespace survey
