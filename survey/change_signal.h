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

  enum class Wake { kChanged, kTimedOut, kInterrupted };

  // Waits for a change (a burst of them counts once), an interruption, or
  // the end of `timeout` when one is given.
  virtual Wake Wait(std::optional<std::chrono::milliseconds> timeout) = 0;

  // Why a change may go unheard, when it may (a kDeafWatch; nothing when
  // every change is heard): Wait then also wakes every second, as if one
  // had come, so that the caller looks again.
  virtual std::optional<Problem> Deafness() const { return std::nullopt; }
};

// Whether a wait also ends on the user's interruption. A terminal's watch
// ends on Ctrl-C (and on Linux a polite kill or a hang-up), and takes those
// signals for itself while it lives; a window has its own ways of closing,
// and must not have its process's signals taken over.
enum class Interruptions { kEndTheWait, kLeftAlone };

// The system's own, or nothing when this system cannot be watched; starts
// listening at once, so that no change after this returns is missed. Its
// waits end on the user's interruption.
std::unique_ptr<ChangeSignal> MakeSystemChangeSignal();
// The same for a window: it leaves interruptions to the process.
std::unique_ptr<ChangeSignal> MakeWindowChangeSignal();

}  // namespace survey
