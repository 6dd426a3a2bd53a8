// --wait-free: blocks until one port, named as the user names it, is free,
// so that a script can take it the moment its holder lets go.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output.h"
#include "cli/report.h"
#include "survey/listing.h"
#include "survey/port_probe.h"

namespace cli {

// How often the port is tried while it is in use: soon enough for a script
// waiting on it, and a pass a port is cheap.
inline constexpr std::chrono::milliseconds kWaitFreeInterval{250};

// The listed ports `text` names: the one whose COM name or location it is
// (in any case), else the one of whose by-id or by-path names it is one,
// else those --match would keep.
std::vector<const Listed*> PortsNamedBy(const std::string& text, const std::vector<Listed>& ports);

// Tries the port --wait-free names until it is free, then prints its row as
// --find would and succeeds; kNoMatch when --timeout runs out first, a
// usage error when the text names no listed port or several.
int WaitUntilFree(survey::Lister& lister, survey::PortProbe& probe, const Options& options,
                  Output& out, Output& err);

}  // namespace cli
