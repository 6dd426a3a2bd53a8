// The question the Find button asks of each listed port.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "survey/listing.h"
#include "survey/port_answer.h"
#include "survey/problem.h"

namespace survey {

// How much of what a pass must look at it could see. A probe that cannot see
// everything it needs does not call a port free on what it saw.
struct PassView {
  // What the pass could not see, when it could not see everything: a
  // kPassFailure when it could not look where it must (no port is then
  // found free), a kPassGap when part of the system was hidden from it, so
  // that a port found free may yet be held by what could not be seen.
  std::optional<Problem> problem;

  bool Complete() const { return !problem.has_value(); }
  bool Failed() const { return problem && problem->kind == Problem::Kind::kPassFailure; }
  bool operator==(const PassView&) const = default;

  // Takes in what a call found it could not see: a failure outweighs a gap,
  // and of two of a kind the first told stands.
  void Take(const std::optional<Problem>& unseen) {
    if (!unseen || (problem && (Failed() || unseen->kind != Problem::Kind::kPassFailure))) return;
    problem = unseen;
  }
};

// One port's probe, split where the waiting is. The open, which may take
// seconds to answer or never answer at all, runs on a thread of the pass's
// under the port's deadline; what follows an open that answered (naming the
// holders, their users and commands) runs on the pass's own thread, outside
// the deadline, so that a slow look at the system never turns a held port
// into one that did not answer.
class PortCall {
 public:
  virtual ~PortCall() = default;
  // Does what may block, and only that. Once `stop` is asked (the pass gave
  // the port up, or ended), a call that is still to come back from the
  // system does nothing more when it does: no look at the system, no lock
  // taken, and what it opened is closed.
  virtual void Open(std::stop_token stop) = 0;
  // Once Open has returned in time, on the pass's thread: the answer.
  virtual PortAnswer Answer() = 0;
  // Once Answer has returned: what the call found the pass could not see,
  // where it looked only for this port (Windows reads the handle table only
  // once a port is found held), for the pass's view; nothing when it saw all
  // it looked at, or looked at nothing beyond what BeginPass told.
  virtual std::optional<Problem> PassProblem() const { return std::nullopt; }
};
using ProbeCall = std::shared_ptr<PortCall>;

// A call whose probe is one step, all of it under the deadline: for probes
// that answer at once, as fixtures do.
ProbeCall OneStepCall(std::function<PortAnswer()> probe);

// Runs `call` through on this thread, with no deadline.
PortAnswer RunCall(PortCall& call);

class PortProbe : public std::enable_shared_from_this<PortProbe> {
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

  // Probe(port) as a call whose open a pass runs on a thread of its own, so
  // that a port that does not answer holds up nothing. Such an open may
  // still be waiting on its port after the pass has gone on to other ports
  // (which it may try at once, on other threads), after EndPass, and after
  // this object is gone: the system's probes give it a share of what it
  // needs (the pass's state), never this object. Prepare itself is quick and
  // runs on the pass's thread. This default holds on to the probe, which is
  // for probes that answer at once, as fixtures do: one that a shared
  // pointer owns (a port table's) lives as long as its last call; any other
  // must outlive every pass.
  virtual ProbeCall Prepare(const PortRecord& port) {
    return OneStepCall([this, self = weak_from_this().lock(), port] { return Probe(port); });
  }

  // Opening a port raises its modem lines, which resets many development
  // boards; a passive probe answers from other programs' claims alone.
  // Returns false, changing nothing, when the probe cannot work that way.
  virtual bool SetPassive(bool passive) { return !passive; }
};

}  // namespace survey
