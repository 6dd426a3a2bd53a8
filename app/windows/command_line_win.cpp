// The program's own command line, from Windows: a program of the GUI
// subsystem has no console to print to, so what --help and --version say,
// and a usage error, come in a box.
#include <windows.h>
// clang-format off
#include <shellapi.h>
// clang-format on

#include <string>
#include <vector>

#include "app/options.h"
#include "app/winmain.h"
#include "quillmere_version.h"
#include "ui/Unit1.h"
#include "vcl/wide_text_win.h"

namespace {

void Say(const std::string& text, UINT icon) {
  MessageBoxW(nullptr, vcl::WideFromUtf8(text).c_str(), L"Quillmere", MB_OK | icon);
}

}  // namespace

std::optional<int> TakeCommandLine() {
  std::vector<std::string> arguments;
  int count = 0;
  if (LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) arguments.push_back(vcl::Utf8FromWide(words[i]));
    LocalFree(words);
  }
  const WindowOptions options = ReadWindowOptions(arguments);
  if (!options.error.empty()) {
    Say("quillmere: " + options.error + "\n" + WindowUsageText(), MB_ICONERROR);
    return kWindowUsageError;
  }
  if (options.help) {
    Say(WindowHelpBoxText(), 0);
    return 0;
  }
  if (options.version) {
    Say(std::string("quillmere ") + QUILLMERE_VERSION_TEXT, 0);
    return 0;
  }
  TForm1::SetWatchOnStart(options.watch);
  return std::nullopt;
}
