#include <windows.h>

#include <cerrno>

#include "cli/output.h"

namespace cli {

// Windows has no SIGPIPE: a write to a closed pipe fails by itself.
void TakeClosedPipesAsErrors() {}

// The C runtime turns a pipe with no reader into EINVAL (ERROR_NO_DATA has
// no errno of its own), so the system's own error is what tells.
bool ReaderHasGone(int error) {
  const DWORD last = GetLastError();
  return error == EPIPE || last == ERROR_NO_DATA || last == ERROR_BROKEN_PIPE ||
         last == ERROR_PIPE_NOT_CONNECTED;
}

}  // namespace cli
