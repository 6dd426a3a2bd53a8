// What a probe learnt of one port: whether it is free and, when it is not,
// why, and who holds it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "survey/port_holder.h"

namespace survey {

enum class BusyReason {
  kHeld,      // another program claims it
  kDenied,    // this user may not open it
  kGone,      // its device is no longer there, or something else stands in its place
  kNoAnswer,  // it did not answer in time: a Bluetooth port whose device is away, a hung driver
  kUnknown,   // it would not open, or the pass could not look where it had to
};

struct PortAnswer {
  bool free = false;
  BusyReason reason = BusyReason::kUnknown;  // meaningless when free
  std::vector<PortHolder> holders;           // when held, as far as they could be named
  std::string group;  // when denied: the group whose members may open it, if known

  bool operator==(const PortAnswer&) const = default;
};

// How long a port is given to answer, unless told otherwise: a Bluetooth
// port takes seconds to open or fail, and a driver may never answer.
inline constexpr std::chrono::seconds kPortDeadline{5};

// "held", "denied", "gone", "no answer" or "unknown": the words scripts match in --json,
// so they never change.
const char* ReasonWord(BusyReason reason);

// The reason in words for people, with the usual remedy where there is one:
// "another program holds it: minicom (1234, open)".
std::string ReasonText(const PortAnswer& answer);

}  // namespace survey
