#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

#include "vcl/forms.h"

// The windows are real Win32 windows, in process. Under Wine they need an X
// display; without one no window can be made, and every test would fail for
// that one reason, so it is said once, up front.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
  if (probe == nullptr) {
    std::fprintf(stderr,
                 "No window can be created here (under Wine: is there an X display? "
                 "Run under xvfb-run).\n");
    return 1;
  }
  DestroyWindow(probe);
  Application->Initialize();
  return RUN_ALL_TESTS();
}
