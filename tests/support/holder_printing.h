// Holders as failure messages show them: the text users read.
#pragma once

#include <ostream>

#include "survey/port_holder.h"

namespace survey {

inline void PrintTo(const HolderHome& home, std::ostream* out) {
  *out << "{unit '" << home.unit << "'" << (home.userUnit ? " (a user's)" : "") << ", container '"
       << home.container << "' of '" << home.runtime << "', " << home.services.size()
       << " services}";
}

inline void PrintTo(const PortHolder& holder, std::ostream* out) {
  *out << HolderText(holder) << (holder.pid && holder.command.empty() ? " (no command)" : "");
}

}  // namespace survey
