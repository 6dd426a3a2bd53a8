// Whether a serial port is free, the Windows way: Windows itself refuses a
// second exclusive open of a port that a program holds.
#pragma once

#include <string>

#include "survey/port_probe.h"

namespace survey {

class Win32PortProbe final : public PortProbe {
 public:
  bool CanOpenExclusively(const std::string& portName) override;
};

}  // namespace survey
