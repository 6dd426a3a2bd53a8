/*
 * Answers usage errors, --help and --version in the terminal, and otherwise prepares the form and
 * the display message before WinMain opens the window.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/winmain.h"
#include "quillmere_version.h"
#include "ui/Unit1.h"
#include "vcl/forms.h"
#include "vcl/qt/qt_widget_set.h"

// None of the command line reaches Qt: it is the program's alone.
int main(int argc, char** argv) {
  const WindowOptions options = ReadWindowOptions(std::vector<std::string>(argv + 1, argv + argc));
  // An error outranks the other flags: "--help --bogus" prints the usage to stderr and exits with
  // 64.
  if (!options.error.empty()) {
    std::fprintf(stderr, "quillmere: %s\n%s", options.error.c_str(), WindowUsageText().c_str());
    return kWindowUsageError;
  }
  if (options.help) {
    std::fputs(WindowHelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("quillmere %s\n", QUILLMERE_VERSION_TEXT);
    return 0;
  }
  TForm1::SetWatchOnStart(options.watch);
  vcl::qt::SetNoDisplayMessage(
      "quillmere: there is no display to open the window on; "
      "quillmere-cli prints the same survey in a terminal.");
  const int exitCode = WinMain(nullptr, nullptr, nullptr, 0);
  // Reached after a failed start-up too, since WinMain reports that as 1 instead of throwing.
  Application->Shutdown();
  return exitCode;
}
