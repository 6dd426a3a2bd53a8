// What quillmere-cli says on standard error when the device map did not
// open, wherever a survey meets it.
#pragma once

#include <string>

#include "cli/report.h"
#include "survey/texts.h"

namespace cli {

// "Open NG!!", then what could not be read.
inline std::string OpenFailedText(const Survey& survey) {
  std::string said = std::string(survey::texts::kOpenFailed) + "\n";
  if (survey.problem && !survey.problem->detail.empty()) {
    said += "quillmere-cli: cannot read " + survey.problem->detail + "\n";
  }
  return said;
}

}  // namespace cli
