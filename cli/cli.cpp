#include "cli/cli.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/help.h"
#include "survey/availability.h"
#include "survey/enumeration.h"
#include "survey/port_table.h"
#include "survey/texts.h"
#include "vcl/sysutils.h"

namespace cli {

namespace {

struct Options {
  bool find = false;
  bool json = false;
  bool help = false;
};

constexpr const char* kUsage = "usage: quillmere-cli [--find] [--json] [--help]";

std::optional<Options> ParseOptions(const std::vector<std::string>& arguments, std::ostream& err) {
  Options options;
  for (const std::string& argument : arguments) {
    if (argument == "--find") {
      options.find = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else {
      err << "quillmere-cli: unknown argument '" << argument << "'\n" << kUsage << "\n";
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

void PrintJson(const survey::PortTable& table, const std::string& caption, std::ostream& out) {
  nlohmann::ordered_json ports = nlohmann::ordered_json::array();
  for (int row = survey::kFirstPortRow; row <= survey::kLastPortRow; ++row) {
    const std::string port = table.Cell(survey::kPortNameColumn, row);
    if (port.empty()) continue;
    ports.push_back({{"number", row},
                     {"port", port},
                     {"location", table.Cell(survey::kLocationColumn, row)},
                     {"status", table.Cell(survey::kStatusColumn, row)}});
  }
  const nlohmann::ordered_json report = {{"label", caption}, {"ports", std::move(ports)}};
  // Port names and locations are the system's bytes, not always UTF-8.
  out << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

void PrintTable(const survey::PortTable& table, const std::string& caption, std::ostream& out) {
  std::vector<int> rows = {0};
  for (int row = survey::kFirstPortRow; row <= survey::kLastPortRow; ++row) {
    if (!table.Cell(survey::kPortNameColumn, row).empty()) rows.push_back(row);
  }

  std::size_t widths[survey::kColumnCount - 1] = {};
  for (const int row : rows) {
    for (int column = 0; column < survey::kColumnCount - 1; ++column) {
      widths[column] = std::max(widths[column], table.Cell(column, row).size());
    }
  }

  constexpr std::size_t kGap = 2;
  for (const int row : rows) {
    std::string line;
    for (int column = 0; column < survey::kColumnCount; ++column) {
      const std::string cell = table.Cell(column, row);
      line += cell;
      if (column < survey::kColumnCount - 1) line.append(widths[column] - cell.size() + kGap, ' ');
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << "\n";
  }
  out << caption << "\n";
}

}  // namespace

int Run(const std::vector<std::string>& arguments, survey::DeviceMap& deviceMap,
        survey::PortProbe& probe, std::ostream& out, std::ostream& err) {
  const auto options = ParseOptions(arguments, err);
  if (!options) return kUsageError;
  if (options->help) {
    out << HelpText();
    return kListed;
  }

  survey::MemoryPortTable table;
  CapturingDisplay display;
  try {
    survey::FillPortTable(table, deviceMap, display);
  } catch (const Exception& error) {
    err << "quillmere-cli: " << error.Message() << "\n";
    return kReadError;
  }

  if (options->find && !display.OpenFailed()) {
    survey::CheckAvailability(table, probe, display);
  }

  if (options->json) {
    PrintJson(table, display.Caption(), out);
  } else {
    PrintTable(table, display.Caption(), out);
  }

  if (display.OpenFailed()) {
    err << survey::texts::kOpenFailed << "\n";
    return kDeviceMapUnavailable;
  }
  return kListed;
}

}  // namespace cli
