/*
 * Builds the text that names a port's holders: HoldersText joins the results of HolderText, which
 * takes the word for each claim from HowText.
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
    case HoldKind::kUnknown:
      break;
  }
  // Reached by kUnknown and by any value outside the enum, so the result is never null.
  return "unknown holder";
}

std::string HolderText(const PortHolder& holder) {
  // Without a pid, a command or user is left out even when set.
  if (!holder.pid) return HowText(holder.how);
  // The list's own separators in a name would forge another holder.
  const std::string command = holder.command.empty() ? "?" : Printable(holder.command, ",()");
  std::string text = command + " (" + std::to_string(*holder.pid) + ", " + HowText(holder.how);
  if (!holder.user.empty()) text += ", user " + Printable(holder.user, ",()");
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
