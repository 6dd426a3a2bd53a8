// The question the Find button asks of each listed port.
#pragma once

#include <string>
#include <vector>

#include "survey/port_holder.h"

namespace survey {

class PortProbe {
 public:
  virtual ~PortProbe() = default;

  // Bracket one pass over the table, so an implementation can gather what it
  // needs once per pass instead of once per port.
  virtual void BeginPass() {}
  virtual void EndPass() {}

  // Whether the named port can be opened for exclusive read and write access
  // right now. The port must be released again before this returns. In
  // passive mode: whether no other program is seen to claim it, the port
  // itself never being opened.
  virtual bool CanOpenExclusively(const std::string& portName) = 0;

  // Who held the port when it was last asked about and found in use; empty
  // when it was free, and on systems that cannot tell.
  virtual std::vector<PortHolder> HoldersOf(const std::string& /*portName*/) const { return {}; }

  // Opening a port raises its modem lines, which resets many development
  // boards; a passive probe answers from other programs' claims alone.
  // Returns false, changing nothing, when the probe cannot work that way.
  virtual bool SetPassive(bool passive) { return !passive; }
};

}  // namespace survey
