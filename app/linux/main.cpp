#include <cstdio>
#include <string_view>

#include "app/winmain.h"
#include "quillmere_version.h"
#include "vcl/forms.h"
#include "vcl/qt/qt_widget_set.h"

// The command line is read for --version alone, and none of it reaches Qt.
int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("quillmere %s\n", QUILLMERE_VERSION_TEXT);
    return 0;
  }
  vcl::qt::SetNoDisplayMessage(
      "quillmere: there is no display to open the window on; "
      "quillmere-cli prints the same survey in a terminal.");
  const int exitCode = WinMain(nullptr, nullptr, nullptr, 0);
  Application->Shutdown();
  return exitCode;
}
