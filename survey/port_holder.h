// Who holds a port that was found "in used", and how. The answer is a list
// because a port can have several holders at once, and an entry may lack a
// pid or a command when the claim was seen but its owner could not be named.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace survey {

// Ordered from the weakest claim to the strongest: a process that holds a
// port in several ways is reported once, by its strongest claim.
enum class HoldKind {
  kOpen,       // has it open
  kLockFile,   // named in a UUCP lock file on it
  kFlock,      // holds an flock or a record lock on it
  kExclusive,  // it is in exclusive mode (TIOCEXCL), which one of its openers set
  kUnknown,    // some processes could not be looked into; one of them may hold it
};

struct PortHolder {
  std::optional<int> pid;  // nothing when the claim's owner could not be named
  std::string command;     // the process's name; empty when it could not be read
  HoldKind how = HoldKind::kOpen;
  // Whom the process runs for: the person to ask for the port. A name, or a
  // number the system has no name for; empty when it could not be told.
  std::string user = {};

  bool operator==(const PortHolder&) const = default;
};

// "open", "lock file", "flock", "exclusive" or "unknown holder": the words
// scripts match, so they never change.
const char* HowText(HoldKind how);

// "minicom (1234, open, user alice)", "? (1234, lock file)" when the name
// and user are unknown, "exclusive" when nobody could be named, "unknown
// holder".
std::string HolderText(const PortHolder& holder);

// The holders' texts, separated by ", ".
std::string HoldersText(const std::vector<PortHolder>& holders);

}  // namespace survey
