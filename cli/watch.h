// --watch and --wait: the listing, then each port that comes or goes, as the
// system tells us its ports may have changed.
#pragma once

#include <vector>

#include "cli/options.h"
#include "cli/output.h"
#include "cli/report.h"
#include "survey/change_signal.h"

namespace cli {

struct PortEvent {
  enum class Kind { kAdded, kRemoved, kChanged };
  Kind kind;
  Listed port;
};

// What changed between two listings: the ports gone, then the ports come,
// then the ports that stayed but whose details changed, each in row order.
// A port is the same port while its number, name and location are; one
// renumbered is gone under the old number and come under the new.
std::vector<PortEvent> Changes(const std::vector<Listed>& before, const std::vector<Listed>& after);

// Prints the listing, then a line for each change until interrupted or
// until standard output's reader has gone; every line starts with the time
// it was seen (JSON: each event's "time").
int Watch(survey::Lister& lister, const Options& options, survey::ChangeSignal& changes,
          Output& out, Output& err);

// Waits until a port that --match names is listed, prints the listing of
// those, and succeeds; gives up after --timeout.
int WaitForMatch(survey::Lister& lister, const Options& options, survey::ChangeSignal& changes,
                 Output& out, Output& err);

}  // namespace cli
