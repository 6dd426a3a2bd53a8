/*
 * Resolves the user's text to exactly one listed port, then surveys that port repeatedly until a
 * pass finds it free. A first survey of the whole listing supplies the names to choose from. The
 * chosen record then narrows each later listing to itself, so a pass tries no other port. A
 * listing problem, a failed pass or the deadline ends the loop with its own exit code.
 */
#include "cli/wait_free.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <thread>

#include "cli/deadline.h"
#include "cli/exit_codes.h"
#include "cli/open_failed.h"
#include "survey/port_answer.h"
#include "survey/printable.h"
#include "survey/texts.h"

namespace cli {

namespace {

// The size test comes first because this form of std::equal reads as many characters from `b` as
// `a` has.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values, which a plain char holding a non-ASCII
           // byte can be.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The listing with only the one port in it: the table and Find then see
// that port alone, and the count still counts what the system lists.
class OnePortLister final : public survey::Lister {
 public:
  OnePortLister(survey::Lister& lister, survey::PortRecord port)
      : lister_(lister), port_(std::move(port)) {}
  survey::Listing List() override {
    survey::Listing listing = lister_.List();
    // When the port is not in the new listing this leaves no ports, which the waiting loop treats
    // as not free yet.
    std::erase_if(listing.ports, [this](const survey::PortRecord& p) { return !(p == port_); });
    return listing;
  }

 private:
  survey::Lister& lister_;
  survey::PortRecord port_;
};

// The problem a listing met, said as the plain listing says it; nothing
// when it listed.
std::optional<int> ListingFailure(const Survey& survey, Output& err) {
  if (survey.Readable()) return std::nullopt;
  if (survey.OpenFailed()) {
    Say(err, OpenFailedText(survey));
    return kDeviceMapUnavailable;
  }
  Say(err, "quillmere-cli: " + survey.problem->detail + "\n");
  return kReadError;
}

std::string NamesOf(const std::vector<const Listed*>& ports) {
  std::string names;
  for (const Listed* port : ports) {
    if (!names.empty()) names += ", ";
    names += survey::Printable(port->record.name) + " " + survey::Printable(port->record.location);
  }
  return names;
}

}  // namespace

// Stages run from strictest to loosest, and the first that finds anything decides. With
// /dev/ttyUSB1 and /dev/ttyUSB10 listed, the text "/dev/ttyUSB1" equals one location and stops
// there, where Matches would keep both. The pointers lead into `ports`, which must outlive them
// unchanged.
std::vector<const Listed*> PortsNamedBy(const std::string& text, const std::vector<Listed>& ports) {
  std::vector<const Listed*> named;
  const auto keep = [&](const auto& names) {
    for (const Listed& port : ports) {
      if (names(port)) named.push_back(&port);
    }
    return !named.empty();
  };
  if (keep([&](const Listed& port) {
        return SameIgnoringCase(port.record.name, text) ||
               SameIgnoringCase(port.record.location, text);
      })) {
    return named;
  }
  if (keep([&](const Listed& port) {
        const auto& links = port.details.byId;
        const auto& paths = port.details.byPath;
        return std::find(links.begin(), links.end(), text) != links.end() ||
               std::find(paths.begin(), paths.end(), text) != paths.end();
      })) {
    return named;
  }
  keep([&](const Listed& port) { return Matches(text, port); });
  return named;
}

int WaitUntilFree(survey::Lister& lister, survey::PortProbe& probe, const Options& options,
                  Output& out, Output& err) {
  using Clock = std::chrono::steady_clock;
  // Taken before the first listing, so the time that takes counts against the timeout.
  const std::optional<Clock::time_point> deadline = TimeoutDeadline(options);
  const std::string& wanted = *options.waitFree;
  // Every port with its details, to be named by any of them.
  Options listing = options;
  // A match being set also makes TakeSurvey read the details, which the by-id and by-path names
  // come from.
  listing.match = "";
  // Must live until the function returns: `named` points into its ports, and the timeout message
  // still reads from there.
  const Survey all = TakeSurvey(lister, probe, listing);
  if (const auto failed = ListingFailure(all, err)) return *failed;
  const std::vector<const Listed*> named = PortsNamedBy(wanted, all.ports);
  if (named.size() != 1) {
    SayUsageError(
        "--wait-free '" + survey::Printable(wanted) + "' " +
            (named.empty() ? std::string("names no listed port")
                           : "names " + std::to_string(named.size()) + " ports: " + NamesOf(named)),
        err);
    return kUsageError;
  }
  OnePortLister one(lister, named.front()->record);
  Options trying = options;
  trying.find = true;
  for (;;) {
    const Survey now = TakeSurvey(one, probe, trying);
    if (const auto failed = ListingFailure(now, err)) return *failed;
    // Checked before the answer, so that a failed pass ends the wait and is not taken for a busy
    // port.
    if (now.pass.view.Failed()) {
      Say(err, "quillmere-cli: " + now.pass.view.problem->detail + "\n");
      return kCouldNotLook;
    }
    if (!now.ports.empty() && now.ports.front().answer && now.ports.front().answer->free) {
      return Write(
          out, options.json ? JsonText(SurveyJson(now, trying), 2) + "\n" : TableText(now, trying),
          err);
    }
    auto pause = std::chrono::duration_cast<Clock::duration>(kWaitFreeInterval);
    // The deadline is looked at only after a try, so even a timeout that has already run out gets
    // one.
    if (deadline) {
      const auto left = *deadline - Clock::now();
      if (left <= Clock::duration::zero()) {
        std::string said = "quillmere-cli: " + survey::Printable(named.front()->record.name) +
                           " was still in use when the timeout ran out";
        if (!now.ports.empty() && now.ports.front().answer) {
          said += ": " + survey::ReasonText(*now.ports.front().answer);
        } else {
          said += ": it is no longer listed";
        }
        Say(err, said + "\n");
        return kNoMatch;
      }
      // Cutting the last pause short gives one more try at the deadline: with 600 ms and quick
      // passes, tries come at about 0, 250, 500 and 600 ms.
      pause = std::min(pause, left);
    }
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace cli
