// quillmere-cli run over a map held in memory, for tests.
#pragma once

#include <string>
#include <vector>

#include "cli/cli.h"
#include "memory_lister.h"

namespace testing_support {

inline int RunOverMap(const std::vector<std::string>& arguments, survey::DeviceMap& map,
                      survey::PortProbe& probe, survey::ListingDetails* details, cli::Output& out,
                      cli::Output& err, const cli::Listen& listen = nullptr) {
  MemoryLister lister(map, details);
  return cli::Run(arguments, lister, probe, out, err, listen);
}

}  // namespace testing_support
