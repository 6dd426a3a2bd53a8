#include <iostream>

#include "cli/cli.h"
#include "survey/system_survey.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto deviceMap = survey::MakeSystemDeviceMap();
  const auto probe = survey::MakeSystemPortProbe();
  const auto details = survey::MakeSystemDetailsSource();
  return cli::Run(arguments, *deviceMap, *probe, *details, std::cout, std::cerr);
}
