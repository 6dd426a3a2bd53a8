#pragma once

namespace cli {

enum ExitCode : int {
  kListed = 0,
  kDeviceMapUnavailable = 1,
  kReadError = 2,
  kNoMatch = 3,        // --match named no listed port; --wait gave up
  kCouldNotLook = 4,   // Find could not look where it must; no port was called free
  kUsageError = 64,    // EX_USAGE
  kOutputFailed = 74,  // EX_IOERR: the report could not be written
};

}  // namespace cli
