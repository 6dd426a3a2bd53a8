// The tip on a port's row: what the device is and, once Find has found the
// port in use, who holds it.
#pragma once

#include <string>
#include <vector>

#include "survey/port_details.h"
#include "survey/port_holder.h"

namespace ui {

// One "Label: value" line per thing known, in a fixed order; empty when
// nothing is.
std::string PortHint(const survey::PortDetails& details,
                     const std::vector<survey::PortHolder>& holders);

}  // namespace ui
