// Writing the report: each piece goes out at once, and the first that cannot
// ends the program, with the error that stopped it.
#pragma once

#include <ostream>
#include <string_view>

namespace cli {

// Writes `text` to `out` and flushes it: kListed when it went out; else
// kReaderGone, quietly, when the reader has gone (a closed pipe), or
// kOutputFailed after saying on `err` what stopped it.
int Write(std::ostream& out, std::string_view text, std::ostream& err);

// What a failed write of the report ends the program with: the same as
// Write's, for a write that failed with `error` (errno) just now.
int WriteFailed(int error, std::ostream& err);

// Per system. Makes a write to a pipe whose reader has gone fail as any
// write can, rather than end the program (on Linux SIGPIPE is ignored, as
// whoever started us may already have had it), so that it ends the same way
// on every system and whatever it inherited.
void TakeClosedPipesAsErrors();

// Whether the write that has just failed with `error` (errno) found that
// its reader had gone; asked at once, before anything else is asked of the
// system.
bool ReaderHasGone(int error);

}  // namespace cli
