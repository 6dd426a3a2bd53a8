#include <cstdio>

#include "cli/console_text.h"

namespace cli {

// A terminal decodes with the user's locale, which the program does not
// change: the bytes go out as they are.
StandardOutputs OpenStandardOutputs() {
  return {std::make_unique<FileOutput>(stdout), std::make_unique<FileOutput>(stderr)};
}

}  // namespace cli
