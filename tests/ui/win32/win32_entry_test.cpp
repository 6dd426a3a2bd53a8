// The running loop on the Win32 back end, with a script of keys played into
// it: where the window opens, where the focus starts, and the keyboard's way
// to Find.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/winmain.h"
#include "fixture_form.h"
#include "modal_boxes.h"
#include "native_windows.h"
#include "window_driver.h"

namespace {

using gui_testing::Bounds;
using gui_testing::Handle;

class FixtureForm1 : public TForm1 {
 public:
  explicit FixtureForm1(TComponent* owner)
      : TForm1(owner, gui_testing::FixtureLister({{"\\Device\\Serial0", "COM1"}}),
               std::make_unique<gui_testing::ScriptedProbe>()) {}
};

// Steps played one per timer tick while the loop runs. A step waits while
// the window is disabled, that is while a message box is up, and while a
// Find pass runs (the busy cursor is up): the loop goes on during a pass,
// and a key pressed then would start nothing. A step that has waited
// kStepPatienceMs closes the window instead, and says what it waited for, so
// that the case fails rather than hangs.
struct Script {
  std::vector<std::function<void()>> steps;
  std::size_t next = 0;
  HWND window = nullptr;
  const TForm* form = nullptr;
  ULONGLONG waitingSince = 0;
  std::string gaveUp;
};
Script* gScript = nullptr;
constexpr ULONGLONG kStepPatienceMs = 30'000;

void CALLBACK PlayStep(HWND, UINT, UINT_PTR timer, DWORD) {
  if (gScript == nullptr || gScript->next == gScript->steps.size()) {
    KillTimer(nullptr, timer);
    return;
  }
  std::string waitingFor;
  if (gScript->window != nullptr && !IsWindowEnabled(gScript->window)) {
    waitingFor = "the window to take input again (it was disabled, as under a box)";
  } else if (gScript->form != nullptr && gui_testing::ShowsBusyCursor(*gScript->form)) {
    waitingFor = "the Find pass to end (the busy cursor showed)";
  }
  if (waitingFor.empty()) {
    gScript->waitingSince = 0;
    gScript->steps[gScript->next++]();
    return;
  }
  const ULONGLONG now = GetTickCount64();
  if (gScript->waitingSince == 0) gScript->waitingSince = now;
  if (now - gScript->waitingSince < kStepPatienceMs) return;
  gScript->gaveUp = "step " + std::to_string(gScript->next + 1) + " of " +
                    std::to_string(gScript->steps.size()) + " waited " +
                    std::to_string(kStepPatienceMs / 1000) + " s for " + waitingFor +
                    "; the window was closed";
  KillTimer(nullptr, timer);
  PostMessageA(gScript->window, WM_CLOSE, 0, 0);
}

TEST(Win32Entry, TheWindowOpensCentredAndTheKeyboardTabsToFindAndPressesIt) {
  FixtureForm1* form = nullptr;
  bool shown = false;
  Bounds where;
  RECT screen{};
  HWND focusAtStart = nullptr;
  HWND focusAfterTab = nullptr;
  HWND grid = nullptr;
  HWND button = nullptr;

  Script script;
  script.steps = {
      [&] {
        shown = IsWindowVisible(script.window);
        where = gui_testing::OuterBounds(script.window);
        screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        focusAtStart = GetFocus();
        PostMessageA(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
      },
      [&] {
        focusAfterTab = GetFocus();
        // The space bar presses the focused button, as a user would.
        PostMessageA(GetFocus(), WM_KEYDOWN, VK_SPACE, 0);
        PostMessageA(GetFocus(), WM_KEYUP, VK_SPACE, 0);
      },
      [&] {
        // So does Enter.
        PostMessageA(GetFocus(), WM_KEYDOWN, VK_RETURN, 0);
      },
      [&] { PostMessageA(script.window, WM_CLOSE, 0, 0); },
  };
  gScript = &script;
  int exitCode = -1;
  const auto boxes = gui_testing::DismissNativeBoxesDuring([&] {
    exitCode = RunApplication([&] {
      Application->CreateForm(&form);
      script.window = Handle(*form);
      script.form = form;
      grid = Handle(*form->StringGrid1);
      button = Handle(*form->Button1);
      SetTimer(nullptr, 0, 20, &PlayStep);
    });
  });
  gScript = nullptr;

  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(script.next, script.steps.size())
      << (script.gaveUp.empty() ? "every step ran before the window closed" : script.gaveUp);
  EXPECT_TRUE(shown) << "the window was hidden when the script began";
  EXPECT_EQ(where, (Bounds{(screen.right - 384) / 2, (screen.bottom - 278) / 2, 384, 278}))
      << "centred on the screen";
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(focusAtStart, grid) << "the first control in Tab order";
  EXPECT_EQ(focusAfterTab, button);
  ASSERT_EQ(boxes.size(), 2u) << "Find, pressed twice";
  for (const gui_testing::NativeBox& box : boxes) {
    EXPECT_EQ(box.text, "Completed!!");
    EXPECT_EQ(box.owner, script.window);
  }
  delete form;
}

}  // namespace
