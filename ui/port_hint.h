// The tip on a port's row: what the device is and, once Find has tried the
// port, why it is in use and who holds it, and what the pass could not see.
#pragma once

#include <string>

#include "survey/freeing.h"
#include "survey/port_answer.h"
#include "survey/port_details.h"
#include "survey/port_probe.h"

namespace ui {

// One "Label: value" line per thing known, in a fixed order; a line that
// says nothing is known when nothing is.
std::string PortHint(const survey::PortDetails& details);
// With Find's answer: why it is in use, and a "To free it" line for each
// thing that would free it, as told to `asker` (this user, by default).
std::string PortHint(const survey::PortDetails& details, const survey::PortAnswer& answer,
                     const survey::PassView& view);
std::string PortHint(const survey::PortDetails& details, const survey::PortAnswer& answer,
                     const survey::PassView& view, const survey::Asker& asker);

}  // namespace ui
