// Windows keeps what it knows about a port's device in the SetupAPI device
// tree, not beside the SERIALCOMM entry, so for now a port there has no
// details to show.
#include "survey/port_details.h"
#include "survey/system_survey.h"

namespace survey {

std::unique_ptr<PortDetailsSource> MakeSystemDetailsSource() {
  return std::make_unique<NoPortDetails>();
}

}  // namespace survey
