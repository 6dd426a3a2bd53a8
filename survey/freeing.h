// How a port found in use could be freed, told to the person who asked:
// the command that stops the service holding it, the process to end or the
// user to ask, the group to join. Nothing here runs any of it: the program
// tells, the user acts.
#pragma once

#include <string>
#include <vector>

#include "survey/port_answer.h"

namespace survey {

// Whom the program runs for: who would act on what it tells.
struct Asker {
  std::string user;         // this user's name; empty when it has none
  bool privileged = false;  // may end anyone's process: root, an administrator
};

// This process's user, as the system names it. One file per system.
Asker ThisUser();

// The command that ends process `pid` on this system ("kill 3209").
std::string EndProcessCommand(int pid);

// One line for each holder that can be sent off, in the holders' order,
// then what a user refused the port can do; nothing for a free port, nor
// for a claim without a process. Every name from outside is escaped as
// tables escape it: "systemctl stop ModemManager.service", "kill 3209",
// "ask alice to quit minicom (3246)".
std::vector<std::string> FreeingLines(const PortAnswer& answer, const Asker& asker);

}  // namespace survey
