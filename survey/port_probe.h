// The question the Find button asks of each listed port.
#pragma once

#include <string>
#include <vector>

#include "survey/listing.h"
#include "survey/port_answer.h"

namespace survey {

// How much of what a pass must look at it could see. A probe that cannot see
// everything it needs does not call a port free on what it saw.
struct PassView {
  // Set when the pass could not look where it must (no port is then found
  // free): what could not be read, and why.
  std::string failure;
  // Set when part of the system was hidden from the pass, so that a port
  // found free may yet be held by what could not be seen.
  std::string gap;

  bool Complete() const { return failure.empty() && gap.empty(); }
  bool operator==(const PassView&) const = default;
};

class PortProbe {
 public:
  virtual ~PortProbe() = default;

  // Bracket one pass over `ports`, so that an implementation can gather
  // what it needs once per pass instead of once per port; nothing is kept
  // from one pass to the next. BeginPass tells what the pass can see.
  virtual PassView BeginPass(const std::vector<PortRecord>& ports) {
    static_cast<void>(ports);
    return {};
  }
  virtual void EndPass() {}

  // Whether the port can be opened for exclusive read and write access
  // right now, and if not, why. The port must be released again before this
  // returns. In passive mode: whether no other program is seen to claim it,
  // the port itself never being opened.
  virtual PortAnswer Probe(const PortRecord& port) = 0;

  // Opening a port raises its modem lines, which resets many development
  // boards; a passive probe answers from other programs' claims alone.
  // Returns false, changing nothing, when the probe cannot work that way.
  virtual bool SetPassive(bool passive) { return !passive; }
};

}  // namespace survey
