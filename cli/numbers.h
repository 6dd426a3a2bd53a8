// quillmere-cli --numbers: the COM numbers beyond the ports listed now. On
// Windows, those kept for devices not plugged in, those the COM name
// database marks taken, and the number a new device would get; on Linux,
// which kernel name each empty number stands for.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "cli/options.h"
#include "cli/output.h"
#include "survey/com_numbers.h"
#include "survey/listing.h"

namespace cli {

// Lists the ports, reads what the system keeps of numbers with that listing,
// and writes the report; a listing that fails ends it as a listing's failure
// ends quillmere-cli.
int ReportNumbers(survey::Lister& lister, const Options& options, Output& out, Output& err);

// The report as a table (with --long, each kept device's instance ID) and as
// the "numbers" object of --json.
std::string NumbersText(const survey::ComNumbers& numbers, const Options& options);
nlohmann::ordered_json NumbersJson(const survey::ComNumbers& numbers);

}  // namespace cli
