// What the manifest compiled into the program asks of Windows, as the program
// finds it once running: this test program carries the same resources.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>

namespace {

TEST(Manifest, TheCommonControlsAreVersionSix) {
  // The manifest makes the process load comctl32.dll from the side-by-side
  // store, in version 6. Its DllGetVersion would tell, but Wine's answers
  // 5.81 for either version; the folder it came from tells on both.
  const HMODULE controls = GetModuleHandleW(L"comctl32.dll");
  ASSERT_NE(controls, nullptr) << "the grid's tips load it";
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(controls, path.data(), MAX_PATH));
  std::transform(path.begin(), path.end(), path.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  EXPECT_NE(path.find(L"\\winsxs\\"), std::wstring::npos);
  EXPECT_NE(path.find(L"_microsoft.windows.common-controls_6595b64144ccf1df_6.0."),
            std::wstring::npos)
      << std::string(path.begin(), path.end());
}

TEST(Manifest, TheProcessIsAwareOfEachMonitorsDpi) {
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
            DPI_AWARENESS_PER_MONITOR_AWARE);
}

}  // namespace
