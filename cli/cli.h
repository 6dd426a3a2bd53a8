// quillmere-cli: the survey for terminals and scripts.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/output.h"
#include "survey/change_signal.h"
#include "survey/listing.h"
#include "survey/port_probe.h"

namespace cli {

// Runs the command line `arguments` (without the program name) against the
// ports `lister` lists and `probe` tries, writing the report to `out` and
// diagnostics to `err`. --watch and --wait are woken by what `listen` makes,
// which is called only for them; without it they are not available.
using Listen = std::function<std::unique_ptr<survey::ChangeSignal>()>;
int Run(const std::vector<std::string>& arguments, survey::Lister& lister, survey::PortProbe& probe,
        Output& out, Output& err, const Listen& listen = nullptr);

// Makes sure the report reached `out`: `status` when it did (or when it is
// already a failed write's), else what a failed write ends with.
int FinishOutput(int status, Output& out, Output& err);

}  // namespace cli
