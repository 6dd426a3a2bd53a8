/*
 * Turns what a survey learned about port holders into extra keys on a holder's JSON entry and into
 * note lines on how to free a port. Both leave out what is not known instead of writing an empty
 * value.
 */
#include "cli/holder_notes.h"

#include "survey/printable.h"

namespace cli {

void AddHolderHome(nlohmann::ordered_json& entry, const survey::PortHolder& holder) {
  const survey::HolderHome& home = holder.home;
  if (!home.unit.empty()) entry["unit"] = home.unit;
  if (home.userUnit) entry["user_unit"] = true;
  if (!home.container.empty()) {
    entry["container"] = home.container;
    // A runtime without a container is not told.
    if (!home.runtime.empty()) entry["runtime"] = home.runtime;
  }
  if (!home.services.empty()) entry["services"] = home.services;
  // A null pointer from RoleText means there is no role to name, and adds no key.
  if (const char* role = survey::RoleText(holder.role)) entry["role"] = role;
}

std::string FreeingNotes(const Survey& survey, const survey::Asker& asker) {
  std::string text;
  for (const Listed& port : survey.ports) {
    if (!port.answer) continue;
    const std::vector<std::string> lines = survey::FreeingLines(*port.answer, asker);
    if (lines.empty()) continue;
    text += "note: to free " + survey::Printable(port.record.name) + ": ";
    // The lines "a" and "b" come out as "a; b" in one note.
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "; ") + lines[i];
    text += '\n';
  }
  return text;
}

}  // namespace cli
