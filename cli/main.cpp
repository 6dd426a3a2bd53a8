#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/cli.h"
#include "cli/console_text.h"
#include "survey/system_survey.h"

int main(int argc, char** argv) {
  const cli::Utf8Console console;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto lister = survey::MakeSystemLister();
  const auto probe = survey::MakeSystemPortProbe();
  const int status =
      cli::Run(arguments, *lister, *probe, std::cout, std::cerr, cli::MakeSystemChangeSignal);
  const int finished = cli::FinishOutput(status, std::cout, std::cerr);
  // What stdio still holds is ours too; a closed output shows only here.
  if (std::fclose(stdout) != 0 && finished == status) {
    std::cerr << "quillmere-cli: cannot write the report: " << std::strerror(errno) << "\n";
    return cli::kOutputFailed;
  }
  return finished;
}
