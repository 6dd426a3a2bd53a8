#include "cli/start_up.h"

namespace cli {

// A closed standard handle is no number that a file the program opens can
// take: a write to it fails by itself.
void KeepStandardDescriptors() {}

}  // namespace cli
