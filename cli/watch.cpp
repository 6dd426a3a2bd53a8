#include "cli/watch.h"

#include <algorithm>
#include <chrono>

#include "cli/deadline.h"
#include "cli/event_time.h"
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

// Each line of a watch's table, the listing's too, begins with the time it
// was seen, so that its columns still line up.
std::string Timed(const std::string& lines, const EventTime& time) {
  std::string timed;
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find('\n', at);
    const std::size_t next = end == std::string::npos ? lines.size() : end + 1;
    timed += time.clock + ' ';
    timed.append(lines, at, next - at);
    at = next;
  }
  return timed;
}

// The start of a watch's JSON line: its event and when it was seen.
nlohmann::ordered_json EventJson(const char* event, const EventTime& time) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["event"] = event;
  json["time"] = time.rfc3339;
  return json;
}

// Each returns what writing ended with: kListed when the text went out.
int PrintListing(const Survey& survey, const Options& options, Output& out, Output& err) {
  const EventTime time = TimeNow();
  if (!options.json) return Write(out, Timed(TableText(survey, options), time), err);
  nlohmann::ordered_json listed = EventJson("listed", time);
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
  const EventTime time = TimeNow();
  struct Told {
    const char* word;  // the JSON's event
    char mark;         // at the table line's start
  };
  Told told{"changed", '~'};
  if (event.kind == PortEvent::Kind::kAdded) told = {"added", '+'};
  if (event.kind == PortEvent::Kind::kRemoved) told = {"removed", '-'};
  if (options.json) {
    nlohmann::ordered_json line = EventJson(told.word, time);
    line["port"] = PortJson(event.port, options);
    return Write(out, JsonText(line, -1) + "\n", err);
  }
  // A port that went can tell nothing more of itself.
  const bool described = event.kind != PortEvent::Kind::kRemoved;
  return Write(out, Timed(PortLine(told.mark, event.port, described, columns) + "\n", time), err);
}

}  // namespace

std::vector<PortEvent> Changes(const std::vector<Listed>& before,
                               const std::vector<Listed>& after) {
  const auto detailed = [](const std::vector<Listed>& ports) {
    std::vector<survey::DetailedPort> detailed;
    detailed.reserve(ports.size());
    for (const Listed& port : ports) detailed.push_back({port.record, port.details});
    return detailed;
  };
  // The window's rule, the port table's: each record told is one of these.
  const survey::PortChanges changes = survey::ChangesBetween(detailed(before), detailed(after));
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
  for (const survey::PortRecord& port : changes.changed) {
    events.push_back({PortEvent::Kind::kChanged, listed(after, port)});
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
    const survey::ChangeSignal::Wake wake = changes.Wait(std::nullopt);
    if (wake == survey::ChangeSignal::Wake::kInterrupted) return kListed;
    // Quietly, as a write that found no reader ends.
    if (wake == survey::ChangeSignal::Wake::kReaderGone) return kReaderGone;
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
  const auto giveUp = [&] {
    Say(err, NoMatchText(*options.match) + "; gave up waiting\n");
    return kNoMatch;
  };
  // The wait up to the deadline ended: the ports are looked at once more.
  bool overTime = false;
  for (;;) {
    if (const auto now = rereader.Read(); now && !now->ports.empty()) {
      return Write(
          out,
          options.json ? JsonText(SurveyJson(*now, options), 2) + "\n" : TableText(*now, options),
          err);
    }
    if (overTime) return giveUp();
    std::optional<std::chrono::milliseconds> left;
    if (deadline) {
      left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left->count() <= 0) return giveUp();
    }
    const survey::ChangeSignal::Wake wake = changes.Wait(left);
    // Interrupted, the user knows why it ended.
    if (wake == survey::ChangeSignal::Wake::kInterrupted) return kNoMatch;
    if (wake == survey::ChangeSignal::Wake::kReaderGone) return kReaderGone;
    overTime = wake == survey::ChangeSignal::Wake::kTimedOut && deadline.has_value();
  }
}

}  // namespace cli
