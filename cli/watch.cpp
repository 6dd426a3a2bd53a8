#include "cli/watch.h"

#include <algorithm>
#include <chrono>

#include "cli/deadline.h"
#include "cli/exit_codes.h"
#include "cli/output.h"
#include "survey/port_table.h"

namespace cli {

namespace {

// Watching lists; it never tries a port.
class NoProbe final : public survey::PortProbe {
 public:
  survey::PortAnswer Probe(const survey::PortRecord&) override { return {}; }
};

// Lists the ports again, their details read afresh with them. A map that
// cannot be read is said once, until it can be again; the watch goes on
// meanwhile.
class Rereader {
 public:
  Rereader(survey::Lister& lister, const Options& options, Output& err)
      : lister_(lister), options_(options), err_(err) {}

  std::optional<Survey> Read() {
    Survey survey = TakeSurvey(lister_, probe_, options_);
    if (survey.Readable()) {
      said_ = false;
      return survey;
    }
    if (!said_) {
      const std::string problem =
          survey.OpenFailed() ? "the device map cannot be read" : survey.problem->detail;
      Say(err_, "quillmere-cli: " + problem + "; still watching\n");
    }
    said_ = true;
    return std::nullopt;
  }

 private:
  survey::Lister& lister_;
  const Options& options_;
  Output& err_;
  NoProbe probe_;
  bool said_ = false;
};

// Each returns what writing ended with: kListed when the text went out.
int PrintListing(const Survey& survey, const Options& options, Output& out, Output& err) {
  if (!options.json) return Write(out, TableText(survey, options), err);
  nlohmann::ordered_json listed = {{"event", "listed"}};
  listed.update(SurveyJson(survey, options));
  return Write(out, JsonText(listed, -1) + "\n", err);
}

// The lines of the ports that come and go line up with the listing's
// columns, the description where --long has it whether asked for or not.
std::vector<std::size_t> EventColumns(const Survey& listing, const Options& options) {
  Options wide = options;
  wide.wide = true;
  return ColumnStarts(listing, wide);
}

int PrintEvent(const PortEvent& event, const Options& options,
               const std::vector<std::size_t>& columns, Output& out, Output& err) {
  const bool added = event.kind == PortEvent::Kind::kAdded;
  if (options.json) {
    const nlohmann::ordered_json line = {{"event", added ? "added" : "removed"},
                                         {"port", PortJson(event.port, options)}};
    return Write(out, JsonText(line, -1) + "\n", err);
  }
  // A port that went can tell nothing more of itself.
  return Write(out, PortLine(added ? '+' : '-', event.port, added, columns) + "\n", err);
}

}  // namespace

std::vector<PortEvent> Changes(const std::vector<Listed>& before,
                               const std::vector<Listed>& after) {
  const auto records = [](const std::vector<Listed>& ports) {
    std::vector<survey::PortRecord> records;
    for (const Listed& port : ports) records.push_back(port.record);
    return records;
  };
  // The window's rule, the port table's: each record told is one of these.
  const survey::PortChanges changes = survey::ChangesBetween(records(before), records(after));
  const auto listed = [](const std::vector<Listed>& ports, const survey::PortRecord& record) {
    return *std::find_if(ports.begin(), ports.end(),
                         [&](const Listed& port) { return port.record == record; });
  };
  std::vector<PortEvent> events;
  for (const survey::PortRecord& port : changes.went) {
    events.push_back({PortEvent::Kind::kRemoved, listed(before, port)});
  }
  for (const survey::PortRecord& port : changes.came) {
    events.push_back({PortEvent::Kind::kAdded, listed(after, port)});
  }
  return events;
}

int Watch(survey::Lister& lister, const Options& options, survey::ChangeSignal& changes,
          Output& out, Output& err) {
  Rereader rereader(lister, options, err);
  std::vector<Listed> known;
  std::vector<std::size_t> columns;
  if (const auto first = rereader.Read()) {
    // Nobody reads on once the report cannot reach them.
    if (const int written = PrintListing(*first, options, out, err); written != kListed) {
      return written;
    }
    known = first->ports;
    columns = EventColumns(*first, options);
  }
  for (;;) {
    if (changes.Wait(std::nullopt) == survey::ChangeSignal::Wake::kInterrupted) return kListed;
    const auto now = rereader.Read();
    if (!now) continue;
    // Without a listing, the first that could be read sets the columns.
    if (columns.empty()) columns = EventColumns(*now, options);
    for (const PortEvent& event : Changes(known, now->ports)) {
      if (const int written = PrintEvent(event, options, columns, out, err); written != kListed) {
        return written;
      }
    }
    known = now->ports;
  }
}

int WaitForMatch(survey::Lister& lister, const Options& options, survey::ChangeSignal& changes,
                 Output& out, Output& err) {
  using Clock = std::chrono::steady_clock;
  const std::optional<Clock::time_point> deadline = TimeoutDeadline(options);
  Rereader rereader(lister, options, err);
  for (;;) {
    if (const auto now = rereader.Read(); now && !now->ports.empty()) {
      return Write(
          out,
          options.json ? JsonText(SurveyJson(*now, options), 2) + "\n" : TableText(*now, options),
          err);
    }
    std::optional<std::chrono::milliseconds> left;
    if (deadline) {
      left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left->count() <= 0) return kNoMatch;
    }
    if (changes.Wait(left) == survey::ChangeSignal::Wake::kInterrupted) return kNoMatch;
  }
}

}  // namespace cli
