#pragma once

#include "survey/port_probe.h"
#include "survey/port_table.h"
#include "survey/survey_display.h"

namespace survey {

// Probes every listed port in row order, writes "is free" or "in used" into
// its status cell, then shows the completion notice. Rows without a port name
// are left as they are.
void CheckAvailability(PortTable& table, PortProbe& probe, SurveyDisplay& display);

}  // namespace survey
