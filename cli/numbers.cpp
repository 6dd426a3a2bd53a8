/*
 * Reports what is known of COM numbers beyond the listed ports, as text or as JSON. ReportNumbers
 * takes one listing, stops with an exit code if it has a problem, and otherwise builds a
 * ComNumbers from its ports and reserved numbers, which the rest of the code only reads. The text
 * takes one of three forms, chosen by whether the system keeps numbers, has fixed names for them,
 * or neither. The report is put together whole before a single write.
 */
#include "cli/numbers.h"

#include <vector>

#include "cli/exit_codes.h"
#include "cli/open_failed.h"
#include "cli/report.h"
#include "survey/printable.h"

namespace cli {

namespace {

std::string ComName(int number) { return "COM" + std::to_string(number); }

nlohmann::ordered_json NumberJson(int number) {
  // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
  // an array; the other braced values below rely on this too.
  return {{"number", number}, {"port", ComName(number)}};
}

// A run of empty numbers whose kernel names follow each other: one family's
// block, or the numbers the other families share.
struct EmptyRun {
  int first = 0;
  int last = 0;
  std::string firstName;  // empty for the shared numbers
  std::string lastName;
};

// Cuts the digits off the end: in "ttyUSB12" the last character that is no digit is at index 5, so
// the first 6 are kept, "ttyUSB". With an empty name, or one of digits alone, the search gives
// npos, which plus 1 wraps to 0, and the family is empty.
std::string FamilyOf(const std::string& kernelName) {
  return kernelName.substr(0, kernelName.find_last_not_of("0123456789") + 1);
}

// Goes through the numbers upwards and folds free ones into runs. With COM33, COM35 and COM36
// free, COM34 listed and all four in one family, the runs are COM33 alone and COM35 to COM36. Only
// the family is compared, not the index, so a run's first and last name describe it properly only
// if the names within a block are in index order.
std::vector<EmptyRun> EmptyRuns(const survey::ComNumbers& numbers) {
  const auto& names = numbers.Reserved().fixedNames;
  const auto nameOf = [&](int number) {
    // Names are indexed by the COM number itself, so entry 0 is not used; a number past the end
    // counts as shared and gets an empty name.
    return static_cast<std::size_t>(number) < names.size() ? names[number] : std::string();
  };
  std::vector<EmptyRun> runs;
  for (int number = 1; number <= survey::kHighestComNumber; ++number) {
    if (numbers.StateOf(number) != survey::NumberState::kFree) continue;
    const std::string name = nameOf(number);
    // The last test keeps a name made only of digits, whose family is empty, apart from the shared
    // numbers, whose family is empty as well.
    if (!runs.empty() && runs.back().last == number - 1 &&
        FamilyOf(runs.back().lastName) == FamilyOf(name) &&
        runs.back().lastName.empty() == name.empty()) {
      runs.back().last = number;
      runs.back().lastName = name;
      continue;
    }
    runs.push_back({number, number, name, name});
  }
  return runs;
}

std::string Span(const std::string& first, const std::string& last) {
  return first == last ? first : first + "-" + last;
}

// Empty when nothing was skipped, so the caller can append it without a check.
std::string SkippedNotes(const survey::ComNumbers& numbers) {
  std::string text;
  for (const survey::NumberSkip& skip : numbers.Reserved().skipped) {
    text += "note: " + survey::Printable(skip.detail) + "\n";
  }
  return text;
}

// Builds the rows in number order, with the header as the first. A number kept for several devices
// gets a row for each of them.
std::string KeptText(const survey::ComNumbers& numbers, const Options& options) {
  std::vector<std::vector<std::string>> lines = {{"Number", "State", "Device"}};
  if (options.wide) lines[0].push_back("Instance ID");
  for (int number = 1; number <= survey::kHighestComNumber; ++number) {
    switch (numbers.StateOf(number)) {
      case survey::NumberState::kKept:
        for (const survey::NumberedDevice* device : numbers.KeptFor(number)) {
          lines.push_back(
              {ComName(number), "kept", survey::Printable(survey::DeviceNameOf(*device))});
          if (options.wide) lines.back().push_back(survey::Printable(device->instanceId));
        }
        break;
      case survey::NumberState::kTaken:
        lines.push_back({ComName(number), "taken", "no device known"});
        // An empty cell, so that the row has as many cells as the header when the instance ID
        // column is there.
        if (options.wide) lines.back().push_back("");
        break;
      case survey::NumberState::kListed:
      case survey::NumberState::kFree:
        break;
    }
  }
  std::string text;
  // Only the header is there, so no number was kept or taken.
  if (lines.size() == 1) {
    text = "No COM number is kept or taken beyond the listed ports.\n";
  } else {
    PutColumns(lines, text);
  }
  const auto next = numbers.Next();
  // The 255 in this text is written by hand and has to agree with kHighestComNumber.
  text += next ? "A new device would get " + ComName(*next) + "\n"
               : std::string("A new device would get no number: all 255 are in use\n");
  return text + SkippedNotes(numbers);
}

std::string FixedText(const survey::ComNumbers& numbers) {
  std::vector<std::vector<std::string>> lines = {{"Empty", "Stands for"}};
  for (const EmptyRun& run : EmptyRuns(numbers)) {
    // A run from COM35 to COM36 reads "COM35-COM36" beside "ttyUSB2-ttyUSB3"; a run of one number
    // shows a single name on each side.
    lines.push_back({Span(ComName(run.first), ComName(run.last)),
                     run.firstName.empty() ? "ports of other families, in name order"
                                           : Span(run.firstName, run.lastName)});
  }
  std::string text;
  if (lines.size() == 1) {
    text = "No COM number is empty.\n";
  } else {
    PutColumns(lines, text);
  }
  return text +
         "Linux keeps no numbers: each stands for its kernel name, whether or not that\n"
         "port is there. A new USB adapter takes the lowest free index of its family\n"
         "(ttyUSB, ttyACM), so it gets the first empty number of that family's block.\n";
}

}  // namespace

std::string NumbersText(const survey::ComNumbers& numbers, const Options& options) {
  // Asked first, so a system that keeps numbers gets the kept table even if it also has fixed
  // names.
  if (numbers.Reserved().keepsNumbers) return KeptText(numbers, options);
  if (!numbers.Reserved().fixedNames.empty()) return FixedText(numbers);
  return "This system keeps no COM numbers beyond the listed ports.\n";
}

nlohmann::ordered_json NumbersJson(const survey::ComNumbers& numbers) {
  const survey::ReservedNumbers& reserved = numbers.Reserved();
  // Made an array from the start: a default JSON value is null, and an empty list would be written
  // as null instead of [].
  nlohmann::ordered_json kept = nlohmann::ordered_json::array();
  for (const int number : numbers.InState(survey::NumberState::kKept)) {
    for (const survey::NumberedDevice* device : numbers.KeptFor(number)) {
      nlohmann::ordered_json entry = NumberJson(number);
      entry["device"] = DeviceJson(device->details);
      entry["instance_id"] = device->instanceId;
      kept.push_back(std::move(entry));
    }
  }
  nlohmann::ordered_json taken = nlohmann::ordered_json::array();
  for (const int number : numbers.InState(survey::NumberState::kTaken)) {
    taken.push_back(NumberJson(number));
  }
  nlohmann::ordered_json json = {{"keeps_numbers", reserved.keepsNumbers},
                                 {"kept", std::move(kept)},
                                 {"taken", std::move(taken)}};
  const auto next = numbers.Next();
  // Null when no number is left, so the key is there either way.
  json["next"] = next ? NumberJson(*next) : nlohmann::ordered_json();
  // The "empty" key is written only where numbers have fixed names; a run of shared numbers in it
  // has no first_name or last_name.
  if (!reserved.fixedNames.empty()) {
    nlohmann::ordered_json empty = nlohmann::ordered_json::array();
    for (const EmptyRun& run : EmptyRuns(numbers)) {
      nlohmann::ordered_json entry = {{"first", run.first}, {"last", run.last}};
      if (!run.firstName.empty()) {
        entry["first_name"] = run.firstName;
        entry["last_name"] = run.lastName;
      }
      empty.push_back(std::move(entry));
    }
    json["empty"] = std::move(empty);
  }
  nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
  // Goes in as it is, without the Printable step the text report uses.
  for (const survey::NumberSkip& skip : reserved.skipped) skipped.push_back(skip.detail);
  json["skipped"] = std::move(skipped);
  return json;
}

int ReportNumbers(survey::Lister& lister, const Options& options, Output& out, Output& err) {
  const survey::Listing listing = lister.List();
  if (listing.problem) {
    // Which numbers are listed is what every other state is told against.
    if (listing.problem->kind == survey::Problem::Kind::kListing) {
      // OpenFailedText reads only the problem of a Survey, so one with nothing else filled in is
      // enough to carry it.
      Survey unopened;
      unopened.problem = listing.problem;
      Say(err, OpenFailedText(unopened));
      return kDeviceMapUnavailable;
    }
    Say(err, "quillmere-cli: " + listing.problem->detail + "\n");
    return kReadError;
  }
  // The details are dereferenced only here, after both failure returns, so a listing without a
  // problem must have them.
  const survey::ComNumbers numbers(listing.ports, listing.details->Reserved());
  const std::string report =
      options.json ? JsonText(nlohmann::ordered_json{{"numbers", NumbersJson(numbers)}}, 2) + "\n"
                   : NumbersText(numbers, options);
  return Write(out, report, err);
}

}  // namespace cli
