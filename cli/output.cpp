#include "cli/output.h"

#include <cerrno>
#include <cstring>

#include "cli/exit_codes.h"

namespace cli {

int WriteFailed(int error, std::ostream& err) {
  if (ReaderHasGone(error)) return kReaderGone;
  // A stream can fail without the system saying why.
  err << "quillmere-cli: cannot write the report: " << std::strerror(error != 0 ? error : EIO)
      << "\n"
      << std::flush;
  return kOutputFailed;
}

int Write(std::ostream& out, std::string_view text, std::ostream& err) {
  // What the failed write said, not what an earlier call left behind.
  errno = 0;
  out << text;
  out.flush();
  const int error = errno;
  if (out) return kListed;
  return WriteFailed(error, err);
}

}  // namespace cli
