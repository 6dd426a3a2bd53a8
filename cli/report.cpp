#include "cli/report.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <memory>
#include <variant>

#include "cli/holder_notes.h"
#include "cli/text_width.h"
#include "survey/ascii_case.h"
#include "survey/port_table.h"
#include "survey/printable.h"
#include "survey/texts.h"
#include "survey/utf8.h"

namespace cli {

namespace {

// Headers of the columns --long adds; the window has no such columns.
constexpr const char* kDescriptionHeader = "Description";
constexpr const char* kWhyHeader = "Why";

// The "Why" column: who holds a port, or in a word why it is in use.
std::string WhyText(const survey::PortAnswer& answer) {
  if (answer.free) return {};
  if (answer.reason == survey::BusyReason::kHeld && !answer.holders.empty()) {
    return survey::HoldersText(answer.holders);
  }
  if (answer.reason == survey::BusyReason::kDenied && !answer.group.empty()) {
    return "denied: only group " + survey::Printable(answer.group) +
           " may open it (be added to it, then log in again)";
  }
  return survey::ReasonWord(answer.reason);
}

// What the pass could not see, for people: empty when it saw everything.
std::string ViewNote(const survey::PassView& view) {
  return view.problem ? view.problem->detail : std::string();
}

template <typename Value>
void PutIfKnown(nlohmann::ordered_json& object, const char* key,
                const std::optional<Value>& value) {
  if (value) object[key] = *value;
}

}  // namespace

nlohmann::ordered_json DeviceJson(const survey::PortDetails& details) {
  nlohmann::ordered_json device = nlohmann::ordered_json::object();
  PutIfKnown(device, "driver", details.driver);
  PutIfKnown(device, "friendly_name", details.friendlyName);
  PutIfKnown(device, "manufacturer", details.manufacturer);
  if (details.usb) {
    nlohmann::ordered_json usb = nlohmann::ordered_json::object();
    PutIfKnown(usb, "vid", details.usb->vendorId);
    PutIfKnown(usb, "pid", details.usb->productId);
    PutIfKnown(usb, "manufacturer", details.usb->manufacturer);
    PutIfKnown(usb, "product", details.usb->product);
    PutIfKnown(usb, "serial", details.usb->serialNumber);
    PutIfKnown(usb, "interface", details.usb->interfaceNumber);
    device["usb"] = std::move(usb);
  }
  if (!details.byId.empty()) device["by_id"] = details.byId;
  if (!details.byPath.empty()) device["by_path"] = details.byPath;
  return device;
}

namespace {

nlohmann::ordered_json HoldersJson(const std::vector<survey::PortHolder>& holders) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const survey::PortHolder& holder : holders) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    PutIfKnown(entry, "pid", holder.pid);
    if (!holder.command.empty()) entry["command"] = holder.command;
    entry["how"] = survey::HowText(holder.how);
    if (!holder.user.empty()) entry["user"] = holder.user;
    AddHolderHome(entry, holder);
    list.push_back(std::move(entry));
  }
  return list;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

constexpr std::size_t kGap = 2;

// Where each column of `lines` begins, in the cells a terminal shows: each
// as wide as its widest cell, and two blanks apart.
std::vector<std::size_t> Starts(const std::vector<std::vector<std::string>>& lines) {
  const std::size_t columns = lines.empty() ? 0 : lines[0].size();
  std::vector<std::size_t> starts(columns, 0);
  for (std::size_t column = 0; column + 1 < columns; ++column) {
    std::size_t width = 0;
    for (const auto& cells : lines) width = std::max(width, CellWidth(cells[column]));
    starts[column + 1] = starts[column] + width + kGap;
  }
  return starts;
}

// Puts `cell` at `start`, or two blanks after what the line holds when it
// is already longer.
void PutAt(std::string& line, std::size_t start, const std::string& cell) {
  const std::size_t width = CellWidth(line);
  if (!line.empty()) line.append(width + kGap > start ? kGap : start - width, ' ');
  line += cell;
}

}  // namespace

void PutColumns(const std::vector<std::vector<std::string>>& lines, std::string& out) {
  const std::vector<std::size_t> starts = Starts(lines);
  for (const auto& cells : lines) {
    std::string line;
    for (std::size_t column = 0; column < cells.size(); ++column) {
      if (column == 0) {
        line = cells[0];
      } else {
        line.append(starts[column] - CellWidth(line), ' ');
        line += cells[column];
      }
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out += '\n';
  }
}

namespace {

// The table's lines: the headers, then a line for each port.
std::vector<std::vector<std::string>> TableLines(const Survey& survey, const Options& options) {
  std::vector<std::vector<std::string>> lines = {survey.headers};
  const bool why = options.wide && options.find;
  if (options.wide) lines[0].push_back(kDescriptionHeader);
  if (why) lines[0].push_back(kWhyHeader);
  // Every cell may hold text from outside: a name or a product string with
  // a newline would forge a row.
  for (const Listed& port : survey.ports) {
    lines.push_back({survey::Printable(port.record.name), survey::Printable(port.record.location),
                     port.Status()});
    if (options.wide) lines.back().push_back(survey::Printable(DescriptionOf(port.details)));
    if (why) lines.back().push_back(port.answer ? WhyText(*port.answer) : "");
  }
  return lines;
}

}  // namespace

std::string Listed::Status() const {
  if (!answer) return {};
  return answer->free ? survey::texts::kFree : survey::texts::kInUse;
}

namespace {

// The command line's lister and probe belong to its caller; the table
// borrows them for one survey.
class BorrowedLister final : public survey::Lister {
 public:
  explicit BorrowedLister(survey::Lister& lister) : lister_(lister) {}
  survey::Listing List() override { return lister_.List(); }

 private:
  survey::Lister& lister_;
};

class BorrowedProbe final : public survey::PortProbe {
 public:
  explicit BorrowedProbe(survey::PortProbe& probe) : probe_(probe) {}
  survey::PassView BeginPass(const std::vector<survey::PortRecord>& ports) override {
    return probe_.BeginPass(ports);
  }
  void EndPass() override { probe_.EndPass(); }
  survey::PortAnswer Probe(const survey::PortRecord& port) override { return probe_.Probe(port); }
  survey::ProbeCall Prepare(const survey::PortRecord& port) override {
    return probe_.Prepare(port);
  }
  bool SetPassive(bool passive) override { return probe_.SetPassive(passive); }

 private:
  survey::PortProbe& probe_;
};

}  // namespace

Survey TakeSurvey(survey::Lister& lister, survey::PortProbe& probe, const Options& options) {
  Survey result;
  result.headers = {survey::texts::kPortHeader, survey::texts::kLocationHeader,
                    survey::texts::kStatusHeader};
  // The table the window renders, run on this thread: the pass's events are
  // taken here, in order, until it ends.
  survey::CallQueue queue;
  std::exception_ptr failure;
  survey::PortTable table(std::make_unique<BorrowedLister>(lister),
                          std::make_unique<BorrowedProbe>(probe), queue.Poster(),
                          [&failure](const survey::TableEvent& event) {
                            if (const auto* ended = std::get_if<survey::PassEnded>(&event)) {
                              failure = ended->error;
                            }
                          });
  table.Read(survey::Reading::kAtStart);
  const survey::Listing& listing = table.listing();
  result.problem = listing.problem;
  if (result.OpenFailed()) return result;
  result.count = listing.count;
  result.caption = std::to_string(listing.count) + survey::texts::kCountSuffix;
  if (!listing.Listed()) return result;
  result.matching = options.match.has_value();

  // Details are read only when shown or matched, so that the plain listing
  // reads no more than it always did.
  const bool needDetails =
      options.wide || options.json || options.match || options.watch || options.wait;
  // Find tries only the ports asked about: opening resets some boards.
  std::vector<int> asked;
  asked.reserve(listing.ports.size());
  // A port's record is large (its details have room for everything a device
  // may tell): one allocation of the size needed, not a doubling series.
  result.ports.reserve(listing.ports.size());
  for (const survey::PortRecord& record : listing.ports) {
    Listed port{record, {}, {}};
    if (needDetails) port.details = table.DetailsOf(record);
    if (options.match && !Matches(*options.match, port)) continue;
    asked.push_back(record.number);
    result.ports.push_back(std::move(port));
  }

  if (options.find) {
    survey::FindOptions find;
    find.parallel = kPortsAtOnce;
    if (options.portTimeoutSeconds) {
      // Rounded up, so that what is given is never cut short.
      find.portDeadline = std::chrono::ceil<std::chrono::milliseconds>(
          std::chrono::duration<double>(*options.portTimeoutSeconds));
    }
    table.StartFind(find, asked);
    queue.RunUntil([&] { return !table.PassRunning(); });
    // What the probe raised ends the command, as any error does, at its top.
    if (failure) std::rethrow_exception(failure);
    result.pass.view = table.LastView();
    for (Listed& port : result.ports) {
      if (const survey::PortTable::Tried* tried = table.LastTried(port.record.number)) {
        port.answer = tried->answer;
      }
    }
  }
  return result;
}

bool Matches(const std::string& text, const Listed& port) {
  // A port's name is matched whole: COM6 is not COM65.
  if (survey::SameIgnoringAsciiCase(text, port.record.name)) return true;
  std::vector<std::string> names = {port.record.location};
  if (const auto& usb = port.details.usb) {
    if (usb->vendorId && usb->productId) names.push_back(*usb->vendorId + ":" + *usb->productId);
    if (usb->serialNumber) names.push_back(*usb->serialNumber);
  }
  names.insert(names.end(), port.details.byId.begin(), port.details.byId.end());
  names.insert(names.end(), port.details.byPath.begin(), port.details.byPath.end());
  if (port.details.driver) names.push_back(*port.details.driver);
  const std::string wanted = Lower(text);
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return Lower(name).find(wanted) != std::string::npos;
  });
}

std::string NoMatchText(const std::string& text) {
  return "quillmere-cli: no listed port matches '" + survey::Printable(text) + "'";
}

std::string TableText(const Survey& survey, const Options& options) {
  std::string text;
  PutColumns(TableLines(survey, options), text);
  text += survey.caption;
  // The label counts what the system lists; a match says how many it kept.
  if (survey.matching) text += ", " + std::to_string(survey.ports.size()) + " matched";
  text += '\n';
  const std::string note = ViewNote(survey.pass.view);
  if (options.wide && !note.empty()) text += "note: " + note + "\n";
  if (options.wide) text += FreeingNotes(survey, survey::ThisUser());
  return text;
}

std::vector<std::size_t> ColumnStarts(const Survey& survey, const Options& options) {
  return Starts(TableLines(survey, options));
}

nlohmann::ordered_json PortJson(const Listed& port, const Options& options) {
  nlohmann::ordered_json json = {{"number", port.record.number},
                                 {"port", port.record.name},
                                 {"location", port.record.location},
                                 {"status", port.Status()}};
  // The status's meaning for scripts, which need not know its words.
  if (port.answer) json["free"] = port.answer->free;
  if (!port.details.Empty()) json["device"] = DeviceJson(port.details);
  if (port.answer) {
    if (!port.answer->free) json["reason"] = survey::ReasonWord(port.answer->reason);
    if (!port.answer->group.empty()) json["group"] = port.answer->group;
    json["holders"] = HoldersJson(port.answer->holders);
  } else if (options.find) {
    json["holders"] = nlohmann::ordered_json::array();
  }
  return json;
}

nlohmann::ordered_json SurveyJson(const Survey& survey, const Options& options) {
  nlohmann::ordered_json ports = nlohmann::ordered_json::array();
  for (const Listed& port : survey.ports) ports.push_back(PortJson(port, options));
  nlohmann::ordered_json report = {{"label", survey.caption}};
  // What the label's dashes stand for, as the problem's kind and its words.
  if (survey.OpenFailed()) {
    report["error"] = {{"kind", survey::KindWord(survey.problem->kind)},
                       {"detail", survey.problem->detail}};
  }
  if (survey.count) report["count"] = *survey.count;
  if (survey.matching) report["matched"] = survey.ports.size();
  report["ports"] = std::move(ports);
  if (options.find) {
    nlohmann::ordered_json view = {{"complete", survey.pass.view.Complete()}};
    if (const auto& problem = survey.pass.view.problem) {
      view[problem->kind == survey::Problem::Kind::kPassFailure ? "failure" : "gap"] =
          problem->detail;
    }
    report["pass"] = std::move(view);
  }
  return report;
}

namespace {

bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = survey::FirstCharacter(text).length;
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

bool HasRawBytes(const nlohmann::ordered_json& json) {
  if (json.is_string()) return !IsUtf8(json.get_ref<const std::string&>());
  if (!json.is_structured()) return false;
  return std::any_of(json.begin(), json.end(),
                     [](const nlohmann::ordered_json& item) { return HasRawBytes(item); });
}

std::string Hex(std::string_view bytes) {
  constexpr const char* kDigits = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xf];
  }
  return hex;
}

// A string that is not UTF-8 is written with U+FFFD for what is not, which
// any reader takes, and, beside it as "<name>_hex", its bytes in hex, which
// give it back as the system has it: "a\x9b" and "a\xff" read alike, their
// _hex do not. A list of strings with one such has a list of each one's hex.
nlohmann::ordered_json WithRawBytes(const nlohmann::ordered_json& json) {
  if (json.is_array()) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& item : json) array.push_back(WithRawBytes(item));
    return array;
  }
  if (!json.is_object()) return json;
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [key, value] : json.items()) {
    object[key] = WithRawBytes(value);
    if (value.is_string() && HasRawBytes(value)) {
      object[key + "_hex"] = Hex(value.get_ref<const std::string&>());
    } else if (value.is_array() &&
               std::all_of(value.begin(), value.end(),
                           [](const auto& item) { return item.is_string(); }) &&
               HasRawBytes(value)) {
      nlohmann::ordered_json hex = nlohmann::ordered_json::array();
      for (const auto& item : value) hex.push_back(Hex(item.get_ref<const std::string&>()));
      object[key + "_hex"] = std::move(hex);
    }
  }
  return object;
}

}  // namespace

std::string JsonText(const nlohmann::ordered_json& json, int indent) {
  const auto text = [indent](const nlohmann::ordered_json& carried) {
    return carried.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  // The copy only where a string needs it: most listings are UTF-8 throughout.
  return HasRawBytes(json) ? text(WithRawBytes(json)) : text(json);
}

std::string PortLine(char mark, const Listed& port, bool withDescription,
                     const std::vector<std::size_t>& starts) {
  std::string line = std::string(1, mark) + " " + survey::Printable(port.record.name);
  PutAt(line, starts.at(1), survey::Printable(port.record.location));
  if (withDescription && starts.size() > kDescriptionColumn) {
    const std::string description = survey::Printable(DescriptionOf(port.details));
    if (!description.empty()) PutAt(line, starts[kDescriptionColumn], description);
  }
  return line;
}

}  // namespace cli
