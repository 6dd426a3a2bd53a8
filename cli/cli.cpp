#include "cli/cli.h"

#include <exception>
#include <new>

#include "cli/help.h"
#include "cli/numbers.h"
#include "cli/open_failed.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/report.h"
#include "cli/wait_free.h"
#include "cli/watch.h"
#include "quillmere_version.h"
#include "survey/texts.h"

namespace cli {

namespace {

int RunSurvey(const std::vector<std::string>& arguments, survey::Lister& lister,
              survey::PortProbe& probe, Output& out, Output& err, const Listen& listen) {
  const auto options = ParseOptions(arguments, err);
  if (!options) return kUsageError;
  if (options->help) return Write(out, HelpText(), err);
  if (options->version) {
    return Write(out, std::string("quillmere-cli ") + QUILLMERE_VERSION_TEXT + "\n", err);
  }
  if (options->numbers) return ReportNumbers(lister, *options, out, err);
  if (!probe.SetPassive(options->passive)) {
    SayUsageError("--passive is not available on this system", err);
    return kUsageError;
  }
  if (options->waitFree) return WaitUntilFree(lister, probe, *options, out, err);
  std::unique_ptr<survey::ChangeSignal> changes;
  if (options->watch || options->wait) {
    // Listening starts before the first listing, so that nothing that
    // happens while it is read goes unheard.
    if (listen) changes = listen();
    if (!changes) {
      SayUsageError("watching is not available on this system", err);
      return kUsageError;
    }
    if (const auto deafness = changes->Deafness()) {
      Say(err, "quillmere-cli: " + deafness->detail + survey::texts::kLookingAgain + "\n");
    }
  }

  if (options->watch) return Watch(lister, *options, *changes, out, err);
  if (options->wait) return WaitForMatch(lister, *options, *changes, out, err);

  const Survey survey = TakeSurvey(lister, probe, *options);
  if (survey.problem && survey.problem->kind == survey::Problem::Kind::kEntry) {
    Say(err, "quillmere-cli: " + survey.problem->detail + "\n");
    return kReadError;
  }
  // Scripts test the status: a match that found nothing prints no report.
  if (options->match && survey.ports.empty() && !survey.OpenFailed()) {
    Say(err, NoMatchText(*options->match) + "\n");
    return kNoMatch;
  }
  const std::string report = options->json ? JsonText(SurveyJson(survey, *options), 2) + "\n"
                                           : TableText(survey, *options);
  if (const int written = Write(out, report, err); written != kListed) return written;
  if (survey.OpenFailed()) {
    Say(err, OpenFailedText(survey));
    return kDeviceMapUnavailable;
  }
  if (survey.pass.view.Failed()) {
    Say(err, "quillmere-cli: " + survey.pass.view.problem->detail + "\n");
    return kCouldNotLook;
  }
  return kListed;
}

}  // namespace

int Run(const std::vector<std::string>& arguments, survey::Lister& lister, survey::PortProbe& probe,
        Output& out, Output& err, const Listen& listen) {
  try {
    return RunSurvey(arguments, lister, probe, out, err, listen);
  } catch (const std::bad_alloc&) {
    // Told where nothing more need be allocated to tell it.
    throw;
  } catch (const std::exception& error) {
    // What the system or a probe raised that nothing here expected: said,
    // with a status of its own, rather than the end of the process.
    Say(err, std::string("quillmere-cli: ") + error.what() + "\n");
  } catch (...) {
    Say(err, "quillmere-cli: an unexpected error ended the survey\n");
  }
  return kInternalError;
}

int FinishOutput(int status, Output& out, Output& err) {
  // A failed write has been told, or ended quietly, where it failed.
  if (status == kOutputFailed || status == kReaderGone) return status;
  const int error = out.Flush();
  if (error == 0) return status;
  // A report that never arrived is no success, whatever it said.
  return WriteFailed(error, err);
}

}  // namespace cli
