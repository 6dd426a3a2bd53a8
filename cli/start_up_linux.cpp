#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "cli/start_up.h"

namespace cli {

void KeepStandardDescriptors() {
  for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the closed one: those below it are open.
    // Opened for reading only, so that a write to it fails.
    const int placeholder = ::open("/dev/null", O_RDONLY);
    if (placeholder >= 0 && placeholder != standard) ::close(placeholder);
  }
}

}  // namespace cli
