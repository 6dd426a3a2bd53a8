#include "app/winmain.h"
#include "vcl/forms.h"
#include "vcl/qt/qt_widget_set.h"

// The program reads no command line: nothing of it reaches Qt either.
int main() {
  vcl::qt::SetNoDisplayMessage(
      "quillmere: there is no display to open the window on; "
      "quillmere-cli prints the same survey in a terminal.");
  const int exitCode = WinMain(nullptr, nullptr, nullptr, 0);
  Application->Shutdown();
  return exitCode;
}
