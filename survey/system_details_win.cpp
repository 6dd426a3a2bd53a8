/*
 * Makes SetupAPI the source of port details on Windows.
 */
#include "survey/port_details_win.h"
#include "survey/system_survey.h"

namespace survey {

std::unique_ptr<PortDetailsSource> MakeSystemDetailsSource() {
  return std::make_unique<SetupApiPortDetails>();
}

}  // namespace survey
