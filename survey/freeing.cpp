/*
 * Suggests how a busy or denied port could be freed, as commands or plain sentences for the user
 * to act on; nothing is run here. Held ports get lines for each holder, chosen by where it runs
 * and whether the asker may stop it, while a port denied for want of a group gets the command that
 * joins it.
 */
#include "survey/freeing.h"

#include "survey/printable.h"

namespace survey {

namespace {

// A name put into a command the user may paste: a blank or a separator in
// it would make another command of it.
std::string Word(const std::string& text) { return Printable(text, " ,;()'\"`$&|<>"); }

// What each runtime's own tool stops a container with.
std::string ContainerStop(const HolderHome& home) {
  if (home.runtime == "docker") return "docker stop " + Word(home.container);
  if (home.runtime == "podman") return "podman stop " + Word(home.container);
  if (home.runtime == "containerd" || home.runtime == "cri-o") {
    return "crictl stop " + Word(home.container);
  }
  // An unknown runtime gives no command, and the caller then falls back to the holder's services
  // or its process.
  return {};
}

// Needs holder.pid to be set; AddLinesFor returns early for a holder without one.
std::string ProcessText(const PortHolder& holder) {
  const std::string command = holder.command.empty() ? "?" : Printable(holder.command, ",()");
  return command + " (" + std::to_string(*holder.pid) + ")";
}

bool Ours(const PortHolder& holder, const Asker& asker) {
  // An unknown user is never taken as the asker, even when the asker's name is empty too and the
  // two would compare equal.
  return asker.privileged || (!holder.user.empty() && holder.user == asker.user);
}

// What the asker cannot do but the holder's user can: "ask alice to quit
// minicom (3246)".
std::string AskOwner(const PortHolder& holder, const std::string& action) {
  // Without a user the process stands in for the person, so the action need not name it again.
  if (holder.user.empty()) return "ask whoever runs " + ProcessText(holder) + " to " + action;
  return "ask " + Printable(holder.user, ",()") + " to " + action;
}

// Goes from the widest owner to the narrowest: container, service unit, Windows services, then the
// bare process. The first that yields a line ends the search, so the process is not also told to
// end.
void AddLinesFor(const PortHolder& holder, const Asker& asker, std::vector<std::string>& lines) {
  if (holder.how == HoldKind::kConsole) {
    lines.push_back(
        "the kernel writes its console to it: it is free once console= on the kernel's "
        "command line names another port");
    return;
  }
  if (!holder.pid) return;
  const HolderHome& home = holder.home;
  if (!home.container.empty()) {
    if (const std::string stop = ContainerStop(home); !stop.empty()) {
      lines.push_back(stop);
      return;
    }
  } else if (home.unit.ends_with(".service")) {
    const std::string unit = Word(home.unit);
    if (!home.userUnit) {
      lines.push_back("systemctl stop " + unit);
    } else if (Ours(holder, asker) && !asker.privileged) {
      lines.push_back("systemctl --user stop " + unit);
    } else {
      lines.push_back(AskOwner(holder, "run systemctl --user stop " + unit));
    }
    if (holder.role == HolderRole::kModemManager) {
      lines.push_back("ModemManager leaves alone a device that udev tags ID_MM_DEVICE_IGNORE=1");
    }
    return;
  }
  for (const std::string& service : home.services) {
    lines.push_back("sc stop " + Word(service));
  }
  // One process may host several services, each with its own line above.
  if (!home.services.empty()) return;
  if (holder.role == HolderRole::kModemManager) {
    lines.push_back("ModemManager leaves alone a device that udev tags ID_MM_DEVICE_IGNORE=1");
  }
  if (Ours(holder, asker)) {
    lines.push_back(EndProcessCommand(*holder.pid));
  } else {
    // Gives "ask whoever runs minicom (3246) to quit it" without a user, and "ask alice to quit
    // minicom (3246)" with one.
    lines.push_back(holder.user.empty() ? AskOwner(holder, "quit it")
                                        : AskOwner(holder, "quit " + ProcessText(holder)));
  }
}

}  // namespace

std::vector<std::string> FreeingLines(const PortAnswer& answer, const Asker& asker) {
  std::vector<std::string> lines;
  if (answer.free) return lines;
  if (answer.reason == BusyReason::kHeld) {
    for (const PortHolder& holder : answer.holders) AddLinesFor(holder, asker, lines);
  }
  if (answer.reason == BusyReason::kDenied && !answer.group.empty()) {
    const std::string group = Word(answer.group);
    // "$USER" is left for the shell to fill in and bypasses Word, which treats the dollar sign as
    // a character to keep out of a command.
    const std::string user = asker.user.empty() ? "$USER" : Word(asker.user);
    lines.push_back("usermod -aG " + group + " " + user + " (as root), then log in again; newgrp " +
                    group + " in a shell spares logging out");
  }
  return lines;
}

}  // namespace survey
