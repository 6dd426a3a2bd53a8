#pragma once

namespace cli {

enum ExitCode : int {
  kListed = 0,
  kDeviceMapUnavailable = 1,
  kReadError = 2,
  kNoMatch = 3,        // --match named no listed port; --wait gave up
  kCouldNotLook = 4,   // Find could not look where it must; no port was called free
  kUsageError = 64,    // EX_USAGE
  kInternalError = 70,  // EX_SOFTWARE: an error nothing else expected, said on standard error
  kOutOfMemory = 71,    // EX_OSERR: the system had not the memory needed
  kOutputFailed = 74,  // EX_IOERR: the report could not be written
  // The report's reader has gone (a closed pipe): the status a shell shows
  // for a program SIGPIPE ended, which scripts already know from the tools
  // they pipe into `head`; nothing is said.
  kReaderGone = 141,
};

}  // namespace cli
