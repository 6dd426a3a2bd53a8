// One survey as quillmere-cli takes and prints it: the listing, what Find
// found, and the ports' details, rendered as a table or as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "survey/availability.h"
#include "survey/listing.h"
#include "survey/port_details.h"
#include "survey/port_probe.h"
#include "survey/texts.h"

namespace cli {

// One listed port, with what the options asked to be told about it.
struct Listed {
  survey::PortRecord record;
  survey::PortDetails details;               // when shown or matched
  std::optional<survey::PortAnswer> answer;  // when Find tried it

  // "is free", "in used", or empty before Find.
  std::string Status() const;
};

struct Survey {
  // The listing's, when it did not list.
  std::optional<survey::Problem> problem = survey::Problem{survey::Problem::Kind::kListing, {}};
  std::vector<std::string> headers;  // the table's own, as the window has them
  std::string caption = survey::texts::kUnopenedCountCaption;  // the count label
  std::optional<int> count;   // what it counts; nothing when the map did not open
  std::vector<Listed> ports;  // in row order; only those --match keeps
  bool matching = false;      // whether --match chose among them
  survey::PassResult pass;

  bool OpenFailed() const { return problem && problem->kind == survey::Problem::Kind::kListing; }
  bool Readable() const { return !problem.has_value(); }
};

// Lists the ports, and tries them when Find was asked for. Details are read
// only when they will be shown or matched.
Survey TakeSurvey(survey::Lister& lister, survey::PortProbe& probe, const Options& options);

// Whether `text` names the port: its name whole ("COM65", not "COM6"), or
// a part of its VID:PID ("0403:6001", "0403:"), serial number, by-id or
// by-path name, driver or location, in any case.
bool Matches(const std::string& text, const Listed& port);

// "quillmere-cli: no listed port matches 'COM9'", for standard error: a
// script tests the status, a person reads why nothing was printed.
std::string NoMatchText(const std::string& text);

// The table, its count line and, with --long, what the pass could not see.
std::string TableText(const Survey& survey, const Options& options);
nlohmann::ordered_json SurveyJson(const Survey& survey, const Options& options);
nlohmann::ordered_json PortJson(const Listed& port, const Options& options);
// A port's "device" object: what is known of its device, the unknown left out.
nlohmann::ordered_json DeviceJson(const survey::PortDetails& details);

// Lines of cells in columns, each as wide as its widest cell and two blanks
// apart, with no blanks at a line's end.
void PutColumns(const std::vector<std::vector<std::string>>& lines, std::string& out);

// Port names, locations and device strings are the system's bytes, not
// always UTF-8: a string that is not is written with U+FFFD for each byte
// that is not, and its bytes in hex beside it, as "<name>_hex" (a list of
// strings: a list of each one's hex), so that nothing is lost.
std::string JsonText(const nlohmann::ordered_json& json, int indent);

// Where each of the table's columns begins, in a terminal's cells, as
// TableText lays out `survey`; with --long, the description's is at
// kDescriptionColumn.
inline constexpr std::size_t kDescriptionColumn = 3;
std::vector<std::size_t> ColumnStarts(const Survey& survey, const Options& options);

// "+ COM33   /dev/ttyUSB0                FT232R USB UART": one port on one
// line, behind its `mark`, for the lines that tell a port came or went. Its
// cells begin where a listing's columns do (`starts`, as ColumnStarts has
// them), the mark in the room the port's column has to spare; the
// description only when asked for and `starts` has its column.
std::string PortLine(char mark, const Listed& port, bool withDescription,
                     const std::vector<std::size_t>& starts);

}  // namespace cli
