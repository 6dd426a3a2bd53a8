// The program's entry on the Win32 back end: the real message loop, with a
// script of user actions played into it.
#include <gtest/gtest.h>

#include <functional>

#include "app/winmain.h"
#include "fixture_form.h"
#include "modal_boxes.h"
#include "native_windows.h"

namespace {

using gui_testing::Bounds;
using gui_testing::DismissBoxesDuring;
using gui_testing::Handle;
using testing_support::MapValue;
using testing_support::ValueKind;

// What the next FixtureForm1 reads: CreateForm constructs forms by class.
std::vector<MapValue> gNextMap;

class FixtureForm1 : public TForm1 {
 public:
  // CreateForm passes just the owner, so the map comes from gNextMap and must be set before Start.
  // The in-memory map and the scripted probe stand in for the system's, which keeps the machine's
  // own ports out of the results.
  explicit FixtureForm1(TComponent* owner)
      : TForm1(owner, std::make_unique<testing_support::MemoryDeviceMap>(gNextMap),
               std::make_unique<gui_testing::ScriptedProbe>()) {}
};

// Steps played one per timer tick while the loop runs. A step waits while
// the window is disabled, that is while a message box is up.
struct Script {
  std::vector<std::function<void()>> steps;
  // Index of the step to play next. It equals steps.size() once the script has run out, which is
  // also how the test sees that no step was left over.
  std::size_t next = 0;
  HWND window = nullptr;
};
Script* gScript = nullptr;

// A thread timer with no window: dispatching its message calls this on the loop's own thread, so
// GetFocus in a step sees the loop's focus. When the script is gone or played out, the timer is
// killed by the id it was called with.
void CALLBACK PlayStep(HWND, UINT, UINT_PTR timer, DWORD) {
  if (gScript == nullptr || gScript->next == gScript->steps.size()) {
    KillTimer(nullptr, timer);
    return;
  }
  if (gScript->window != nullptr && !IsWindowEnabled(gScript->window)) return;
  // next moves on before the step runs, so a tick that arrives inside a step's own message
  // handling plays the following step, not the same one again.
  gScript->steps[gScript->next++]();
}

struct Started {
  int exitCode = -1;
  std::vector<gui_testing::SeenBox> boxes;
};

Started Start(const std::function<void()>& createMainForm) {
  Started started;
  // Message boxes are modal and would hold the loop up, so the whole run takes place inside
  // DismissBoxesDuring, which closes them and returns what it saw.
  started.boxes = DismissBoxesDuring([&] { started.exitCode = RunApplication(createMainForm); });
  return started;
}

TEST(Entry, ANormalRunShowsTheWindowCentredTabsAndFindsAndEndsWithZeroWhenItCloses) {
  gNextMap = {{"\\Device\\Serial0", "COM1"}};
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
        // Posted, not sent, so that the key passes through the message loop like a typed one; a
        // sent message would go straight to the control's window procedure.
        PostMessageA(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
      },
      [&] {
        focusAfterTab = GetFocus();
        // The space bar presses the focused button, as a user would.
        PostMessageA(GetFocus(), WM_KEYDOWN, VK_SPACE, 0);
        // A push button clicks when the space bar is released, so the key-down alone would press
        // it without starting Find.
        PostMessageA(GetFocus(), WM_KEYUP, VK_SPACE, 0);
      },
      [&] {
        // So does Enter.
        PostMessageA(GetFocus(), WM_KEYDOWN, VK_RETURN, 0);
      },
      [&] { PostMessageA(script.window, WM_CLOSE, 0, 0); },
  };
  gScript = &script;
  const Started started = Start([&] {
    Application->CreateForm(&form);
    script.window = Handle(*form);
    grid = Handle(*form->StringGrid1);
    button = Handle(*form->Button1);
    SetTimer(nullptr, 0, 20, &PlayStep);
  });
  gScript = nullptr;

  EXPECT_EQ(started.exitCode, 0);
  EXPECT_EQ(script.next, script.steps.size()) << "every step ran before the window closed";
  EXPECT_TRUE(shown);
  // On a 1024 x 768 screen the corner is at (1024 - 384) / 2 = 320 and (768 - 278) / 2 = 245.
  EXPECT_EQ(where, (Bounds{(screen.right - 384) / 2, (screen.bottom - 278) / 2, 384, 278}))
      << "centred on the screen";
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(focusAtStart, grid) << "the first control in Tab order";
  EXPECT_EQ(focusAfterTab, button);
  ASSERT_EQ(started.boxes.size(), 2u) << "Find, pressed twice";
  for (const gui_testing::SeenBox& box : started.boxes) {
    EXPECT_EQ(box.text, "Completed!!");
    EXPECT_EQ(box.owner, script.window);
  }

  EXPECT_EQ(Handle(*form), nullptr) << "the window is gone, the form is not";
  EXPECT_EQ(Application->MainForm(), form);
  delete form;
  EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST(Entry, StartUpErrorsAreShownOnceInTheErrorBoxAndEndWithOne) {
  struct Case {
    const char* what;
    std::function<void()> create;
    std::string text;
  };
  FixtureForm1* form = nullptr;
  // The expected texts pin when a full stop is added: a message ending in a letter gets one, while
  // one ending in a quote or in a stop is left alone. A thrown int has no message, yet its box is
  // still shown, with empty text.
  const Case cases[] = {
      {"a value whose data is not text",
       [&] {
         gNextMap = {{"\\Device\\Serial0", "COM1"}, {"Serial9", "", ValueKind::kNotText}};
         Application->CreateForm(&form);
       },
       "Invalid data type for 'Serial9'"},
      {"a value whose data cannot be fetched",
       [&] {
         gNextMap = {{"Serial4", "", ValueKind::kUnfetchable}};
         Application->CreateForm(&form);
       },
       "Failed to get data for 'Serial4'"},
      {"a message that needs a full stop", [] { throw Exception("Out of handles"); },
       "Out of handles."},
      {"a message that ends in a full stop already", [] { throw Exception("Out of handles."); },
       "Out of handles."},
      {"something that is not an Exception", [] { throw 42; }, ""},
  };
  const HICON stop = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_HAND));
  for (const Case& c : cases) {
    // A failed EXPECT does not end the loop, so the reset keeps a pointer left by one case from
    // failing the next.
    form = nullptr;
    const Started started = Start(c.create);
    EXPECT_EQ(started.exitCode, 1) << c.what;
    ASSERT_EQ(started.boxes.size(), 1u) << c.what;
    EXPECT_EQ(started.boxes[0].text, c.text) << c.what;
    EXPECT_EQ(started.boxes[0].icon, stop) << c.what;
    EXPECT_EQ(started.boxes[0].caption, Application->Title()) << c.what;
    EXPECT_EQ(started.boxes[0].buttons.size(), 1u) << c.what;
    EXPECT_EQ(form, nullptr) << c.what << ": the global stays empty when construction fails";
    EXPECT_EQ(Application->MainForm(), nullptr) << c.what;
  }
}

TEST(Entry, TheTitleIsTheProgramsOwnFileName) {
  EXPECT_EQ(Application->Title(), "windows_gui_tests");
}

}  // namespace
