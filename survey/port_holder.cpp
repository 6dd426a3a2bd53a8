/*
 * Builds the one-line text that tells who holds a port. A holder with a pid becomes its command
 * and, in parentheses, the pid and claim, then the user, role and home where known; the list joins
 * holders with commas. Names pass through Printable along with the separators used around them.
 */
#include "survey/port_holder.h"

#include "survey/printable.h"

namespace survey {

const char* HowText(HoldKind how) {
  switch (how) {
    case HoldKind::kOpen:
      return "open";
    case HoldKind::kLockFile:
      return "lock file";
    case HoldKind::kFlock:
      return "flock";
    case HoldKind::kExclusive:
      return "exclusive";
    case HoldKind::kConsole:
      return "console";
    case HoldKind::kUnknown:
      break;
  }
  return "unknown holder";
}

const char* RoleText(HolderRole role) {
  switch (role) {
    case HolderRole::kLoginPrompt:
      return "login prompt";
    case HolderRole::kModemManager:
      return "modem manager";
    case HolderRole::kProgram:
      break;
  }
  // Null rather than a word, so that HolderText leaves the role out.
  return nullptr;
}

namespace {

// A unit's kind is its suffix: what the service manager calls it.
std::string UnitText(const std::string& unit) {
  const std::string shown = Printable(unit, ",()");
  if (unit.ends_with(".service")) return "service " + shown;
  if (unit.ends_with(".scope")) return "scope " + shown;
  return "unit " + shown;
}

std::string HomeText(const HolderHome& home) {
  std::string text;
  const auto add = [&text](const std::string& part) {
    if (!text.empty()) text += ", ";
    text += part;
  };
  if (!home.container.empty()) {
    // A container hides the unit: with both set, only the container is told.
    add("container " + (home.runtime.empty() ? "" : Printable(home.runtime, ",()") + " ") +
        Printable(home.container, ",()"));
  } else if (!home.unit.empty()) {
    add(UnitText(home.unit));
  }
  if (!home.services.empty()) {
    std::string names;
    for (const std::string& service : home.services) {
      if (!names.empty()) names += ' ';
      // The space counts as a separator here too, since it parts the names: two services read
      // "services Dhcp Dnscache".
      names += Printable(service, ",() ");
    }
    add((home.services.size() == 1 ? "service " : "services ") + names);
  }
  return text;
}

}  // namespace

std::string HolderText(const PortHolder& holder) {
  // Tested before the pid, or a console claim without one would read just "console".
  if (holder.how == HoldKind::kConsole) return "kernel console";
  // With no process to name, the claim stands alone, without parentheses.
  if (!holder.pid) return HowText(holder.how);
  // The list's own separators in a name would forge another holder.
  const std::string command = holder.command.empty() ? "?" : Printable(holder.command, ",()");
  std::string text = command + " (" + std::to_string(*holder.pid) + ", " + HowText(holder.how);
  if (!holder.user.empty()) text += ", user " + Printable(holder.user, ",()");
  if (const char* role = RoleText(holder.role)) text += std::string(", ") + role;
  // An empty home would leave a dangling ", " before the closing parenthesis.
  if (!holder.home.Empty()) text += ", " + HomeText(holder.home);
  return text + ")";
}

std::string HoldersText(const std::vector<PortHolder>& holders) {
  std::string text;
  for (const PortHolder& holder : holders) {
    if (!text.empty()) text += ", ";
    text += HolderText(holder);
  }
  return text;
}

}  // namespace survey
