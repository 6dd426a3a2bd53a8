// Where a rendered line's cells begin as a terminal shows them, to check
// that columns line up whatever script their text is in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/text_width.h"

namespace testing_support {

// Where each of `cells` begins on `line`, in the cells a terminal gives what
// is before it; each is looked for after the one before, and is npos where
// it is not there.
inline std::vector<std::size_t> CellStarts(std::string_view line,
                                           const std::vector<std::string>& cells) {
  std::vector<std::size_t> starts;
  std::size_t from = 0;
  for (const std::string& cell : cells) {
    const std::size_t at = line.find(cell, from);
    starts.push_back(at == std::string_view::npos ? at : cli::CellWidth(line.substr(0, at)));
    if (at != std::string_view::npos) from = at + cell.size();
  }
  return starts;
}

}  // namespace testing_support
