/*
 * SIGPIPE is ignored, so writing to a closed pipe fails with EPIPE.
 */
#include <signal.h>

#include <cerrno>

#include "cli/output.h"

namespace cli {

void TakeClosedPipesAsErrors() { ::signal(SIGPIPE, SIG_IGN); }

bool ReaderHasGone(int error) { return error == EPIPE; }

}  // namespace cli
