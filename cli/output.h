// Writing the report: each piece goes out at once, and the first that cannot
// ends the program, with the error that stopped it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace cli {

// Where text goes: the program's standard output or error, or a string.
// Not a std::ostream: the C++ library's standard streams build the classic
// locale's facets at start, which costs a listing of one port more page
// faults than the listing itself.
class Output {
 public:
  virtual ~Output() = default;

  // Writes all of `text` and passes it on at once: 0 when it went out, else
  // the errno of what stopped it (EIO when the system did not say).
  virtual int Write(std::string_view text) = 0;

  // Passes on whatever is still held: as Write.
  virtual int Flush() = 0;
};

// A stdio stream, so that Windows' text mode ends lines as it always has.
class FileOutput final : public Output {
 public:
  explicit FileOutput(std::FILE* file) : file_(file) {}
  int Write(std::string_view text) override;
  int Flush() override;

 private:
  std::FILE* file_;
};

// Text kept as it is written, for tests; one made to fail fails every
// write, as a full disk would.
class StringOutput final : public Output {
 public:
  int Write(std::string_view text) override;
  int Flush() override { return failure_; }

  const std::string& Text() const { return text_; }
  void FailWith(int error) { failure_ = error; }

 private:
  std::string text_;
  int failure_ = 0;
};

// Says `text` on `err`: a diagnostic that cannot be written has nowhere
// left to be said.
void Say(Output& err, std::string_view text);

// Writes `text` to `out`: kListed when it went out; else kReaderGone,
// quietly, when the reader has gone (a closed pipe), or kOutputFailed after
// saying on `err` what stopped it.
int Write(Output& out, std::string_view text, Output& err);

// What a failed write of the report ends the program with: the same as
// Write's, for a write that failed with `error` (errno) just now.
int WriteFailed(int error, Output& err);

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
