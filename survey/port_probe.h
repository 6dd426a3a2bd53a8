// The question the Find button asks of each listed port.
#pragma once

#include <string>

namespace survey {

class PortProbe {
 public:
  virtual ~PortProbe() = default;

  // Bracket one pass over the table, so an implementation can gather what it
  // needs once per pass instead of once per port.
  virtual void BeginPass() {}
  virtual void EndPass() {}

  // Whether the named port can be opened for exclusive read and write access
  // right now. The port must be released again before this returns.
  virtual bool CanOpenExclusively(const std::string& portName) = 0;
};

}  // namespace survey
