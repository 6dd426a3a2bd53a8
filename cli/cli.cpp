#include "cli/cli.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include "cli/help.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/report.h"
#include "cli/watch.h"
#include "quillmere_version.h"
#include "survey/texts.h"

namespace cli {

int Run(const std::vector<std::string>& arguments, survey::Lister& lister, survey::PortProbe& probe,
        std::ostream& out, std::ostream& err, const Listen& listen) {
  const auto options = ParseOptions(arguments, err);
  if (!options) return kUsageError;
  if (options->help) return Write(out, HelpText(), err);
  if (options->version) {
    return Write(out, std::string("quillmere-cli ") + QUILLMERE_VERSION_TEXT + "\n", err);
  }
  if (!probe.SetPassive(options->passive)) {
    SayUsageError("--passive is not available on this system", err);
    return kUsageError;
  }
  std::unique_ptr<survey::ChangeSignal> changes;
  if (options->watch || options->wait) {
    // Listening starts before the first listing, so that nothing that
    // happens while it is read goes unheard.
    if (listen) changes = listen();
    if (!changes) {
      SayUsageError("watching is not available on this system", err);
      return kUsageError;
    }
    if (const std::string deafness = changes->Deafness(); !deafness.empty()) {
      err << "quillmere-cli: " << deafness << "; looking again every second\n" << std::flush;
    }
  }

  if (options->watch) return Watch(lister, *options, *changes, out, err);
  if (options->wait) return WaitForMatch(lister, *options, *changes, out, err);

  const Survey survey = TakeSurvey(lister, probe, *options);
  if (survey.outcome == survey::Listing::Outcome::kUnreadableEntry) {
    err << "quillmere-cli: " << survey.problem << "\n";
    return kReadError;
  }
  // Scripts test the status alone: a match that found nothing prints nothing.
  if (options->match && survey.ports.empty() && !survey.OpenFailed()) return kNoMatch;
  std::ostringstream report;
  if (options->json) {
    report << JsonText(SurveyJson(survey, *options), 2) << "\n";
  } else {
    PrintTable(survey, *options, report);
  }
  if (const int written = Write(out, report.str(), err); written != kListed) return written;
  if (survey.OpenFailed()) {
    err << survey::texts::kOpenFailed << "\n";
    if (!survey.problem.empty()) err << "quillmere-cli: cannot read " << survey.problem << "\n";
    return kDeviceMapUnavailable;
  }
  if (!survey.pass.view.failure.empty()) {
    err << "quillmere-cli: " << survey.pass.view.failure << "\n";
    return kCouldNotLook;
  }
  return kListed;
}

int FinishOutput(int status, std::ostream& out, std::ostream& err) {
  // A failed write has been told, or ended quietly, where it failed.
  if (status == kOutputFailed || status == kReaderGone) return status;
  errno = 0;
  out.flush();
  const int error = errno;
  if (out) return status;
  // A report that never arrived is no success, whatever it said.
  return WriteFailed(error, err);
}

}  // namespace cli
