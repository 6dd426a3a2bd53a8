#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "cli/console_text.h"

namespace cli {

namespace {

// How many bytes of `text`'s end begin a UTF-8 sequence that has not yet all
// arrived: they wait for the rest rather than show as two broken characters.
std::size_t UnfinishedTail(const std::string& text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// Writes UTF-8 to a console as UTF-16, through WriteConsoleW: the code page
// the console has, and any translation of the C runtime's, are not involved.
class ConsoleOutput final : public Output {
 public:
  explicit ConsoleOutput(HANDLE console) : console_(console) {}

  int Write(std::string_view text) override {
    pending_ += text;
    const std::size_t ready = pending_.size() - UnfinishedTail(pending_);
    if (ready == 0) return 0;
    const int bytes = static_cast<int>(ready);
    std::wstring wide(static_cast<std::size_t>(bytes), L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, pending_.data(), bytes, wide.data(), bytes)));
    pending_.erase(0, ready);
    for (std::size_t done = 0; done < wide.size();) {
      DWORD written = 0;
      // The console's own error stays for ReaderHasGone to ask.
      if (!WriteConsoleW(console_, wide.data() + done, static_cast<DWORD>(wide.size() - done),
                         &written, nullptr) ||
          written == 0) {
        return EIO;
      }
      done += written;
    }
    return 0;
  }

  // What is held is only the start of a character, which no more will end.
  int Flush() override { return 0; }

 private:
  HANDLE console_;
  std::string pending_;
};

std::unique_ptr<Output> OpenOutput(DWORD which, std::FILE* file) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    return std::make_unique<FileOutput>(file);
  }
  return std::make_unique<ConsoleOutput>(handle);
}

}  // namespace

StandardOutputs OpenStandardOutputs() {
  return {OpenOutput(STD_OUTPUT_HANDLE, stdout), OpenOutput(STD_ERROR_HANDLE, stderr)};
}

}  // namespace cli
