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
  kConsole,    // the kernel writes its console there: no process, and no open, holds it
};

// What a holder is known to be, beyond its name: the programs that take
// ports without anyone starting them, each with its own way to be sent off.
enum class HolderRole {
  kProgram,       // nothing more is known of it
  kLoginPrompt,   // a getty, waiting for someone to log in on the port
  kModemManager,  // probes every new modem port, and keeps it while it does
};

// What runs a process besides its user: the service manager's unit it was
// started in, or the container it lives in. Empty where nothing tells.
struct HolderHome {
  std::string unit = {};       // "ModemManager.service", "session-2.scope"
  bool userUnit = false;       // the unit is a user's own service manager's, not the system's
  std::string container = {};  // the container's ID, its first 12 characters
  std::string runtime = {};    // with a container: "docker", "podman", "containerd"
  // The services a process hosts, as the service control manager names
  // them (Windows: "Spooler" in one svchost.exe)
  std::vector<std::string> services = {};

  bool Empty() const { return unit.empty() && container.empty() && services.empty(); }
  bool operator==(const HolderHome&) const = default;
};

struct PortHolder {
  std::optional<int> pid;  // nothing when the claim's owner could not be named
  std::string command;     // the process's name; empty when it could not be read
  HoldKind how = HoldKind::kOpen;
  // Whom the process runs for: the person to ask for the port. A name, or a
  // number the system has no name for; empty when it could not be told.
  std::string user = {};
  HolderHome home = {};
  HolderRole role = HolderRole::kProgram;

  bool operator==(const PortHolder&) const = default;
};

// "open", "lock file", "flock", "exclusive", "console" or "unknown holder":
// the words scripts match, so they never change.
const char* HowText(HoldKind how);

// "minicom (1234, open, user alice)", "? (1234, lock file)" when the name
// and user are unknown, "exclusive" when nobody could be named, "unknown
// holder", "kernel console". What runs the process follows its user:
// "ModemManager (812, open, user root, service ModemManager.service)",
// "minicom (77, open, user root, container docker 0123456789ab)",
// "svchost.exe (1234, open, user SYSTEM, service Spooler)".
std::string HolderText(const PortHolder& holder);

// "login prompt" or "modem manager"; nothing for a plain program.
const char* RoleText(HolderRole role);

// The holders' texts, separated by ", ".
std::string HoldersText(const std::vector<PortHolder>& holders);

}  // namespace survey
