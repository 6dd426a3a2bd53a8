// Where the window comes up when the work area is smaller than the screen,
// as it is beside a task bar.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fixture_form.h"
#include "native_windows.h"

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

}  // namespace
