/*
 * Puts a probe's answer into words: one fixed word per reason for scripts, and a phrase for people
 * that adds the holders or the group when they are known.
 */
#include "survey/port_answer.h"

#include "survey/printable.h"

namespace survey {

const char* ReasonWord(BusyReason reason) {
  switch (reason) {
    case BusyReason::kHeld:
      return "held";
    case BusyReason::kDenied:
      return "denied";
    case BusyReason::kGone:
      return "gone";
    case BusyReason::kNoAnswer:
      return "no answer";
    // Breaks out to the return below the switch, which also catches a value that matches no
    // enumerator.
    case BusyReason::kUnknown:
      break;
  }
  return "unknown";
}

std::string ReasonText(const PortAnswer& answer) {
  // The reason defaults to kUnknown, so without this return a free port could read as one that
  // could not be told.
  if (answer.free) return {};
  switch (answer.reason) {
    case BusyReason::kHeld:
      return answer.holders.empty() ? "another program holds it"
                                    : "another program holds it: " + HoldersText(answer.holders);
    case BusyReason::kDenied:
      if (answer.group.empty()) return "this user may not open it";
      return "this user may not open it: only group '" + Printable(answer.group) +
             "' may; be added to that group and log in again";
    case BusyReason::kGone:
      return "its device is gone, or something else stands in its place";
    case BusyReason::kNoAnswer:
      // The window gives every port the usual time.
      return "it did not answer within " + std::to_string(kPortDeadline.count()) +
             " seconds of being opened";
    case BusyReason::kUnknown:
      break;
  }
  return "it could not be told whether it is free";
}

}  // namespace survey
