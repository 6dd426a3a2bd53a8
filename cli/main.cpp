#include <cerrno>
#include <cstdio>
#include <new>

#include "cli/cli.h"
#include "cli/console_text.h"
#include "cli/output.h"
#include "cli/start_up.h"
#include "survey/system_survey.h"

namespace {

int Main(int argc, char** argv) {
  cli::KeepStandardDescriptors();
  cli::TakeClosedPipesAsErrors();
  const cli::StandardOutputs standard = cli::OpenStandardOutputs();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto lister = survey::MakeSystemLister();
  const auto probe = survey::MakeSystemPortProbe();
  const int status = cli::Run(arguments, *lister, *probe, *standard.out, *standard.err,
                              survey::MakeSystemChangeSignal);
  return cli::FinishOutput(status, *standard.out, *standard.err);
}

}  // namespace

int main(int argc, char** argv) {
  cli::EndOutOfMemoryAsSaid();
  int status = cli::kListed;
  try {
    status = Main(argc, argv);
  } catch (const std::bad_alloc&) {
    // Said without asking for more memory; what was written stays written.
    std::fputs(cli::kOutOfMemoryText, stderr);
    return cli::kOutOfMemory;
  }
  // What stdio still holds is ours too; a closed output shows only here.
  if (status == cli::kOutputFailed || status == cli::kReaderGone) return status;
  errno = 0;
  if (std::fclose(stdout) != 0) {
    cli::FileOutput err(stderr);
    return cli::WriteFailed(errno, err);
  }
  return status;
}
