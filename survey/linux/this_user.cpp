#include <unistd.h>

#include "survey/freeing.h"
#include "survey/linux/process_user.h"

namespace survey {

// The effective user: the one whose rights an open of a port is judged by.
Asker ThisUser() {
  const uid_t uid = ::geteuid();
  return {linux_ports::UserName(uid), uid == 0};
}

std::string EndProcessCommand(int pid) { return "kill " + std::to_string(pid); }

}  // namespace survey
