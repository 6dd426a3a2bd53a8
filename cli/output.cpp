#include "cli/output.h"

#include <cerrno>
#include <cstring>

#include "cli/exit_codes.h"

namespace cli {

namespace {

// What stopped a stdio call that has just failed: a stream can fail without
// the system saying why.
int StdioError() { return errno != 0 ? errno : EIO; }

}  // namespace

int FileOutput::Write(std::string_view text) {
  // What the failed write said, not what an earlier call left behind.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) return StdioError();
  return Flush();
}

int FileOutput::Flush() {
  errno = 0;
  return std::fflush(file_) == 0 ? 0 : StdioError();
}

int StringOutput::Write(std::string_view text) {
  if (failure_ == 0) text_ += text;
  return failure_;
}

void Say(Output& err, std::string_view text) { static_cast<void>(err.Write(text)); }

int WriteFailed(int error, Output& err) {
  if (ReaderHasGone(error)) return kReaderGone;
  Say(err, std::string("quillmere-cli: cannot write the report: ") +
               std::strerror(error != 0 ? error : EIO) + "\n");
  return kOutputFailed;
}

int Write(Output& out, std::string_view text, Output& err) {
  const int error = out.Write(text);
  return error == 0 ? kListed : WriteFailed(error, err);
}

}  // namespace cli
