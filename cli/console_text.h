// quillmere-cli writes its text in UTF-8.
#pragma once

#include <memory>

#include "cli/output.h"

namespace cli {

// The program's standard output and error, per system. Text written to them
// reaches a console as the UTF-8 it is, whatever the console's code page: a
// port's name outside that code page reads as Windows holds it. Output to a
// file or a pipe stays UTF-8 bytes, as scripts expect; terminals elsewhere
// take UTF-8 as they are.
struct StandardOutputs {
  std::unique_ptr<Output> out;
  std::unique_ptr<Output> err;
};
StandardOutputs OpenStandardOutputs();

}  // namespace cli
