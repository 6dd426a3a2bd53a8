#include "app/winmain.h"
#include "vcl/qt/qt_widget_set.h"

int main(int argc, char** argv) {
  vcl::qt::SetArguments(argc, argv);
  return WinMain(nullptr, nullptr, nullptr, 0);
}
