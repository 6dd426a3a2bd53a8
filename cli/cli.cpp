#include "cli/cli.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/help.h"
#include "quillmere_version.h"
#include "survey/availability.h"
#include "survey/enumeration.h"
#include "survey/port_table.h"
#include "survey/printable.h"
#include "survey/texts.h"
#include "vcl/sysutils.h"

namespace cli {

namespace {

struct Options {
  bool find = false;
  bool json = false;
  bool wide = false;  // --long
  bool passive = false;
  bool help = false;
  bool version = false;
};

constexpr const char* kUsage =
    "usage: quillmere-cli [--find [--passive]] [--long] [--json]\n"
    "       quillmere-cli --help | --version";

// Headers of the columns --long adds; the window has no such columns.
constexpr const char* kDescriptionHeader = "Description";
constexpr const char* kWhyHeader = "Why";

int UsageError(const std::string& message, std::ostream& err) {
  err << "quillmere-cli: " << message << "\n" << kUsage << "\n";
  return kUsageError;
}

std::optional<Options> ParseOptions(const std::vector<std::string>& arguments, std::ostream& err) {
  Options options;
  for (const std::string& argument : arguments) {
    if (argument == "--find") {
      options.find = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--long") {
      options.wide = true;
    } else if (argument == "--passive") {
      options.passive = true;
    } else if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else {
      UsageError("unknown argument '" + argument + "'", err);
      return std::nullopt;
    }
  }
  return options;
}

// Collects what the window would show: the label's caption and the notices.
// The completion notice is the window's way of ending a pass; a terminal
// needs no such acknowledgement, so only the failure is remembered.
class CapturingDisplay final : public survey::SurveyDisplay {
 public:
  void SetCountCaption(const std::string& caption) override { caption_ = caption; }
  void ShowNotice(const std::string& text) override {
    if (text == survey::texts::kOpenFailed) openFailed_ = true;
  }
  const std::string& Caption() const { return caption_; }
  bool OpenFailed() const { return openFailed_; }

 private:
  std::string caption_ = survey::texts::kUnopenedCountCaption;
  bool openFailed_ = false;
};

// One listed port, with what the options asked to be told about it.
struct Listed {
  int row;
  survey::PortDetails details;
  std::optional<survey::PortAnswer> answer;  // when Find tried it
};

std::vector<Listed> ListedPorts(const survey::PortTable& table, const Options& options,
                                survey::PortDetailsSource& details,
                                const survey::PassResult& pass) {
  std::vector<Listed> listed;
  for (int row = survey::kFirstPortRow; row <= survey::kLastPortRow; ++row) {
    const std::string port = table.Cell(survey::kPortNameColumn, row);
    if (port.empty()) continue;
    Listed entry{row, {}, {}};
    // Only asked for when shown, so that the plain listing reads no more
    // than it always did.
    if (options.wide || options.json) {
      entry.details = details.DetailsOf(table.Cell(survey::kLocationColumn, row));
    }
    if (const auto tried = pass.rows.find(row); tried != pass.rows.end()) {
      entry.answer = tried->second;
    }
    listed.push_back(std::move(entry));
  }
  return listed;
}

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
  return view.failure.empty() ? view.gap : view.failure;
}

template <typename Value>
void PutIfKnown(nlohmann::ordered_json& object, const char* key,
                const std::optional<Value>& value) {
  if (value) object[key] = *value;
}

nlohmann::ordered_json DeviceJson(const survey::PortDetails& details) {
  nlohmann::ordered_json device = nlohmann::ordered_json::object();
  PutIfKnown(device, "driver", details.driver);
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

nlohmann::ordered_json HoldersJson(const std::vector<survey::PortHolder>& holders) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const survey::PortHolder& holder : holders) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    PutIfKnown(entry, "pid", holder.pid);
    if (!holder.command.empty()) entry["command"] = holder.command;
    entry["how"] = survey::HowText(holder.how);
    list.push_back(std::move(entry));
  }
  return list;
}

void PrintJson(const survey::PortTable& table, const std::vector<Listed>& listed,
               const survey::PassResult& pass, const Options& options, const std::string& caption,
               std::ostream& out) {
  nlohmann::ordered_json ports = nlohmann::ordered_json::array();
  for (const Listed& entry : listed) {
    nlohmann::ordered_json port = {{"number", entry.row},
                                   {"port", table.Cell(survey::kPortNameColumn, entry.row)},
                                   {"location", table.Cell(survey::kLocationColumn, entry.row)},
                                   {"status", table.Cell(survey::kStatusColumn, entry.row)}};
    if (!entry.details.Empty()) port["device"] = DeviceJson(entry.details);
    if (entry.answer) {
      if (!entry.answer->free) port["reason"] = survey::ReasonWord(entry.answer->reason);
      if (!entry.answer->group.empty()) port["group"] = entry.answer->group;
      port["holders"] = HoldersJson(entry.answer->holders);
    } else if (options.find) {
      port["holders"] = nlohmann::ordered_json::array();
    }
    ports.push_back(std::move(port));
  }
  nlohmann::ordered_json report = {{"label", caption}, {"ports", std::move(ports)}};
  if (options.find) {
    nlohmann::ordered_json view = {{"complete", pass.view.Complete()}};
    if (!pass.view.failure.empty()) view["failure"] = pass.view.failure;
    if (!pass.view.gap.empty()) view["gap"] = pass.view.gap;
    report["pass"] = std::move(view);
  }
  // Port names, locations and device strings are the system's bytes, not
  // always UTF-8.
  out << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

void PrintTable(const survey::PortTable& table, const std::vector<Listed>& listed,
                const survey::PassResult& pass, const Options& options, const std::string& caption,
                std::ostream& out) {
  // Every cell may hold text from outside: a name or a product string with
  // a newline would forge a row.
  const auto cellsOf = [&](int row) {
    std::vector<std::string> cells;
    for (int column = 0; column < survey::kColumnCount; ++column) {
      cells.push_back(survey::Printable(table.Cell(column, row)));
    }
    return cells;
  };
  std::vector<std::vector<std::string>> lines = {cellsOf(0)};
  if (options.wide) {
    lines[0].push_back(kDescriptionHeader);
    if (options.find) lines[0].push_back(kWhyHeader);
  }
  for (const Listed& entry : listed) {
    lines.push_back(cellsOf(entry.row));
    if (options.wide) {
      lines.back().push_back(survey::Printable(survey::DescriptionOf(entry.details)));
      if (options.find) lines.back().push_back(entry.answer ? WhyText(*entry.answer) : "");
    }
  }

  const std::size_t columns = lines[0].size();
  std::vector<std::size_t> widths(columns, 0);
  for (const auto& cells : lines) {
    for (std::size_t column = 0; column + 1 < columns; ++column) {
      widths[column] = std::max(widths[column], cells[column].size());
    }
  }

  constexpr std::size_t kGap = 2;
  for (const auto& cells : lines) {
    std::string line;
    for (std::size_t column = 0; column < columns; ++column) {
      line += cells[column];
      if (column + 1 < columns) line.append(widths[column] - cells[column].size() + kGap, ' ');
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << "\n";
  }
  out << caption << "\n";
  if (options.wide && !ViewNote(pass.view).empty()) out << "note: " << ViewNote(pass.view) << "\n";
}

}  // namespace

int Run(const std::vector<std::string>& arguments, survey::DeviceMap& deviceMap,
        survey::PortProbe& probe, survey::PortDetailsSource& details, std::ostream& out,
        std::ostream& err) {
  const auto options = ParseOptions(arguments, err);
  if (!options) return kUsageError;
  if (options->help) {
    out << HelpText();
    return kListed;
  }
  if (options->version) {
    out << "quillmere-cli " << QUILLMERE_VERSION_TEXT << "\n";
    return kListed;
  }
  // Passive describes how Find looks; without Find it would promise a
  // safety that nothing needed, and most likely Find was forgotten.
  if (options->passive && !options->find) return UsageError("--passive needs --find", err);
  if (!probe.SetPassive(options->passive)) {
    return UsageError("--passive is not available on this system", err);
  }

  survey::MemoryPortTable table;
  CapturingDisplay display;
  try {
    survey::FillPortTable(table, deviceMap, display);
  } catch (const Exception& error) {
    err << "quillmere-cli: " << error.Message() << "\n";
    return kReadError;
  }

  survey::PassResult pass;
  if (options->find && !display.OpenFailed()) {
    pass = survey::CheckAvailability(table, probe, display);
  }

  const std::vector<Listed> listed = ListedPorts(table, *options, details, pass);
  if (options->json) {
    PrintJson(table, listed, pass, *options, display.Caption(), out);
  } else {
    PrintTable(table, listed, pass, *options, display.Caption(), out);
  }

  if (display.OpenFailed()) {
    err << survey::texts::kOpenFailed << "\n";
    return kDeviceMapUnavailable;
  }
  if (!pass.view.failure.empty()) {
    err << "quillmere-cli: " << pass.view.failure << "\n";
    return kCouldNotLook;
  }
  return kListed;
}

int FinishOutput(int status, std::ostream& out, std::ostream& err) {
  out.flush();
  const int error = errno;
  if (out) return status;
  // A report that never arrived is no success, whatever it said.
  err << "quillmere-cli: cannot write the report: " << std::strerror(error) << "\n";
  return kOutputFailed;
}

int Run(const std::vector<std::string>& arguments, survey::DeviceMap& deviceMap,
        survey::PortProbe& probe, std::ostream& out, std::ostream& err) {
  survey::NoPortDetails none;
  return Run(arguments, deviceMap, probe, none, out, err);
}

}  // namespace cli
