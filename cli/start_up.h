// What the program settles before it does anything else, so that how it
// ends does not depend on what it inherited or on where memory ran out.
#pragma once

namespace cli {

// What the program says when memory runs out, wherever it does.
inline constexpr const char* kOutOfMemoryText = "quillmere-cli: out of memory\n";

// Per system. A standard descriptor that is closed at start is taken by one
// that no write can go to: otherwise the first descriptor the program makes
// (the watch's socket, a port, a lock file) takes its number, and the report
// is written into it. A write to it fails as a write to a closed output
// does, with EBADF, so the report still ends with its status.
void KeepStandardDescriptors();

// Memory that runs out where no handler can take it (on a pass's thread,
// through a frame that lets no exception by, or for the exception object
// itself) ends the program as it does everywhere else: said, with
// kOutOfMemory. Any other end of that kind is left to the C++ library.
void EndOutOfMemoryAsSaid();

}  // namespace cli
