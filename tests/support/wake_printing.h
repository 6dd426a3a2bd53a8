// What ended a watch's wait, as a failing test shows it.
#pragma once

#include <ostream>

#include "survey/change_signal.h"

namespace survey {

inline void PrintTo(ChangeSignal::Wake wake, std::ostream* out) {
  switch (wake) {
    case ChangeSignal::Wake::kChanged:
      *out << "changed";
      return;
    case ChangeSignal::Wake::kTimedOut:
      *out << "timed out";
      return;
    case ChangeSignal::Wake::kInterrupted:
      *out << "interrupted";
      return;
    case ChangeSignal::Wake::kReaderGone:
      *out << "the reader has gone";
      return;
  }
  *out << "wake " << static_cast<int>(wake);
}

}  // namespace survey
