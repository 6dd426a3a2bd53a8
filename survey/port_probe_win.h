// Whether a serial port is free, the Windows way: Windows itself refuses a
// second exclusive open of a port that a program holds.
#pragma once

#include <string>

#include "survey/port_probe.h"

namespace survey {

class Win32PortProbe final : public PortProbe {
 public:
  PortAnswer Probe(const std::string& portName) override;
};

// Why an open failed, from the error Windows gave: refused while another
// handle is open means held, a name that leads nowhere means gone.
BusyReason ReasonOfOpenError(unsigned long error);

}  // namespace survey
