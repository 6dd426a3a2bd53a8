// Everything that can go wrong in a survey, as one type: what kind of
// trouble it is, which every decision reads, and what happened, in words,
// which only people read.
#pragma once

#include <string>

namespace survey {

struct Problem {
  enum class Kind {
    kListing,      // the map could not be read: the window says "Open NG!!"
    kEntry,        // an entry's data could not be read ("Invalid data type for '…'")
    kPassFailure,  // Find could not look where it must, so it called no port free
    kPassGap,      // part of the system was hidden from Find: a port it called free may be held
    kDeafWatch,    // a change of the ports may go unheard, so a watch looks again every second
  };

  Kind kind = Kind::kListing;
  // For people: what could not be read and the system's reason, or the
  // message that names an entry; may be empty when the system tells nothing.
  std::string detail;

  bool operator==(const Problem&) const = default;
};

// "listing", "entry", "pass failure", "pass gap", "deaf watch": the words
// scripts match in --json, so they never change.
const char* KindWord(Problem::Kind kind);

}  // namespace survey
