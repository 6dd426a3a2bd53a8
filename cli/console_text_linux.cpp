#include "cli/console_text.h"

namespace cli {

// A terminal decodes with the user's locale, which the program does not
// change: there is nothing to set.
struct Utf8Console::Streams {};

Utf8Console::Utf8Console() = default;
Utf8Console::~Utf8Console() = default;

}  // namespace cli
