// What wakes a watch: the system telling that its ports may have changed,
// or the user interrupting.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "survey/problem.h"

namespace survey {

class ChangeSignal {
 public:
  virtual ~ChangeSignal() = default;

  enum class Wake { kChanged, kTimedOut, kInterrupted, kReaderGone };

  // Waits for a change (a burst of them counts once), an interruption, the
  // end of `timeout` when one is given, or, for a signal that watches
  // an output, the going of whoever reads it.
  virtual Wake Wait(std::optional<std::chrono::milliseconds> timeout) = 0;

  // Why a change may go unheard, when it may (a kDeafWatch; nothing when
  // every change is heard): Wait then also wakes every second, as if one
  // had come, so that the caller looks again. The second is counted across
  // waits, so that a caller that waits in shorter slices still looks again.
  virtual std::optional<Problem> Deafness() const { return std::nullopt; }
};

// Whether a wait also ends on the user's interruption. A terminal's watch
// ends on Ctrl-C (and on Linux a polite kill or a hang-up), and takes those
// signals for itself while it lives; a window has its own ways of closing,
// and must not have its process's signals taken over.
enum class Interruptions { kEndTheWait, kLeftAlone };

// The system's own, or nothing when this system cannot be watched; starts
// listening at once, so that no change after this returns is missed. Its
// waits end on the user's interruption, and, where the system can tell it
// (Linux), when standard output's reader has gone: a watch piped into a
// reader that stopped ends then, not at the next change it cannot tell.
std::unique_ptr<ChangeSignal> MakeSystemChangeSignal();
// The same for a window: it leaves interruptions to the process.
std::unique_ptr<ChangeSignal> MakeWindowChangeSignal();

}  // namespace survey
