// What wakes a watch: the system telling that its ports may have changed,
// or the user interrupting.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace survey {

class ChangeSignal {
 public:
  virtual ~ChangeSignal() = default;

  enum class Wake { kChanged, kTimedOut, kInterrupted };

  // Waits for a change (a burst of them counts once), an interruption, or
  // the end of `timeout` when one is given.
  virtual Wake Wait(std::optional<std::chrono::milliseconds> timeout) = 0;

  // Why a change may go unheard, when it may ("" when every change is
  // heard): Wait then also wakes every second, as if one had come, so that
  // the caller looks again.
  virtual std::string Deafness() const { return {}; }
};

// The system's own, or nothing when this system cannot be watched; starts
// listening at once, so that no change after this returns is missed.
std::unique_ptr<ChangeSignal> MakeSystemChangeSignal();

}  // namespace survey
