#pragma once

#include <optional>
#include <string>

#include "survey/device_map.h"
#include "survey/port_table.h"
#include "survey/survey_display.h"

namespace survey {

// Writes the headers, then puts every device-map entry whose port name ends
// in a number from 1 to 255 into the row of that number, and sets the count
// caption to the number of entries. A map that cannot be opened is reported
// with a notice and leaves the caption alone. A read error propagates.
// Returns what the caption counts; nothing when the map did not open.
std::optional<int> FillPortTable(PortTable& table, DeviceMap& deviceMap, SurveyDisplay& display);

// The port number a port name carries from its fourth character (code point)
// on, its first three (the prefix, "COM") not looked at; or 0
// when it carries none that a row can hold.
int PortNumberOf(const std::string& portName);

}  // namespace survey
