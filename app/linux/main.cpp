#include "app/winmain.h"
#include "vcl/forms.h"
#include "vcl/qt/qt_widget_set.h"

int main(int argc, char** argv) {
  vcl::qt::SetArguments(argc, argv);
  const int exitCode = WinMain(nullptr, nullptr, nullptr, 0);
  Application->Shutdown();
  return exitCode;
}
