#pragma once

#include <map>

#include "survey/port_probe.h"
#include "survey/port_table.h"
#include "survey/survey_display.h"

namespace survey {

// What one Find pass learnt: each row it tried, and what it could see.
struct PassResult {
  std::map<int, PortAnswer> rows;  // by row
  PassView view;
};

// Probes every listed port in row order, writes "is free" or "in used" into
// its status cell, then shows the completion notice. Rows without a port name
// are left as they are.
PassResult CheckAvailability(PortTable& table, PortProbe& probe, SurveyDisplay& display);

}  // namespace survey
