// Whether a serial port is free, the Windows way: Windows itself refuses a
// second exclusive open of a port that a program holds.
#pragma once

#include <memory>
#include <string>

#include "survey/port_probe.h"

namespace survey {

class Win32PortProbe final : public PortProbe {
 public:
  PassView BeginPass(const std::vector<PortRecord>& ports) override;
  void EndPass() override;
  PortAnswer Probe(const PortRecord& port) override;
  // The call holds a share of the pass, never this object.
  ProbeCall Prepare(const PortRecord& port) override;

  // Who holds a port is looked up only for a port that is held, and the
  // handle table read once for all of a pass's held ports, by whichever of
  // its calls comes first.
  struct Pass;

 private:
  std::shared_ptr<Pass> pass_;  // during a pass only
};

// Why an open failed, from the error Windows gave: refused while another
// handle is open means held, a name that leads nowhere means gone.
BusyReason ReasonOfOpenError(unsigned long error);

}  // namespace survey
