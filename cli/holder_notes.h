// What quillmere-cli tells of a port's holders beyond the "Why" column:
// what runs each one, in JSON, and what would free the port, in --long's
// notes.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "cli/report.h"
#include "survey/freeing.h"
#include "survey/port_holder.h"

namespace cli {

// Adds "unit", "user_unit", "container", "runtime", "services" and "role"
// to a holder's JSON entry, each only when known.
void AddHolderHome(nlohmann::ordered_json& entry, const survey::PortHolder& holder);

// "note: to free COM3: systemctl stop ModemManager.service; …", a line for
// each port found in use that something can be done about.
std::string FreeingNotes(const Survey& survey, const survey::Asker& asker);

}  // namespace cli
