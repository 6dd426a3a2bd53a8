// The lister and port probe of the system the program runs on. One set of
// implementation files per OS provides these; the build picks it.
#pragma once

#include <memory>

#include "survey/listing.h"
#include "survey/port_probe.h"

namespace survey {

std::unique_ptr<Lister> MakeSystemLister();
std::unique_ptr<PortProbe> MakeSystemPortProbe();

}  // namespace survey
