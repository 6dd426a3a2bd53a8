// Where the window and the notices come up when the work area is smaller than
// the screen, as it is beside a task bar. Run under with-work-area.sh: Wine
// takes its monitor's work area from the X server, and centres message boxes
// on that one; SPI_SETWORKAREA sets only what SPI_GETWORKAREA answers.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fixture_form.h"
#include "modal_boxes.h"
#include "native_windows.h"
#include "vcl/dialogs.h"
#include "window_driver.h"

namespace {

using gui_testing::Bounds;
using gui_testing::FixtureWindow;
using gui_testing::Handle;

// Sets the work area for one test and puts the old one back after it.
class WorkArea {
 public:
  explicit WorkArea(RECT area) {
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &saved_, 0);
    SystemParametersInfoA(SPI_SETWORKAREA, 0, &area, 0);
  }
  ~WorkArea() { SystemParametersInfoA(SPI_SETWORKAREA, 0, &saved_, 0); }
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

  static RECT Now() {
    RECT area{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    return area;
  }

 private:
  RECT saved_{};
};

TEST(Placement, TheWindowIsCentredOnTheWholeScreenNotOnItsWorkArea) {
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  // A bar on the left, one at the top and a task bar at the bottom.
  const RECT smaller{80, 64, screenWidth, screenHeight - 40};
  const WorkArea workArea(smaller);
  const RECT now = WorkArea::Now();
  ASSERT_TRUE(EqualRect(&now, &smaller)) << "the work area fixture did not take";

  FixtureWindow window(std::vector<testing_support::MapValue>{{"\\Device\\Serial0", "COM1"}});
  window.form->Window().Show();
  EXPECT_EQ(gui_testing::OuterBounds(Handle(*window.form)),
            (Bounds{(screenWidth - 384) / 2, (screenHeight - 278) / 2, 384, 278}))
      << "the designed 384 x 278 window, centred on the " << screenWidth << " x " << screenHeight
      << " screen";
}

// The work area of the monitor the boxes come up on.
RECT MonitorWorkArea() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoA(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcWork;
}

// Windows centres a message box on the work area; a notice comes up where the
// window does, centred on the whole screen, over the window or before it is up.
TEST(Placement, NoticesAreCentredOnTheWholeScreenNotOnItsWorkArea) {
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  const RECT screen{0, 0, screenWidth, screenHeight};
  const RECT monitorArea = MonitorWorkArea();
  ASSERT_FALSE(EqualRect(&monitorArea, &screen))
      << "the monitor's work area is the whole screen: run under with-work-area.sh";
  const WorkArea workArea(monitorArea);

  for (const bool overTheWindow : {false, true}) {
    SCOPED_TRACE(overTheWindow ? "over the window" : "before the window is up");
    FixtureWindow window(std::vector<testing_support::MapValue>{{"\\Device\\Serial0", "COM1"}});
    if (overTheWindow) gui_testing::ShowActive(*window.form);
    const auto boxes = gui_testing::DismissNativeBoxesDuring([] { ShowMessage("Completed!!"); });
    ASSERT_EQ(boxes.size(), 1u);
    const RECT& box = boxes[0].bounds;
    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    EXPECT_EQ((Bounds{box.left, box.top, width, height}),
              (Bounds{(screenWidth - width) / 2, (screenHeight - height) / 2, width, height}))
        << "centred on the " << screenWidth << " x " << screenHeight << " screen";
  }
}

}  // namespace
