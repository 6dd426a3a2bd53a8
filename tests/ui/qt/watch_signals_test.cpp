// The window's watch over the system's own change signal: it must leave the
// process's signals as they were, so that Ctrl-C in the terminal that started
// the window ends it as it ends any program. It lists this machine's ports
// and opens none.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

#include "fixture_form.h"
#include "survey/linux/change_signal.h"
#include "temp_dir.h"
#include "ui/Unit1.h"
#include "window_driver.h"

namespace {

TEST(WindowWatch, LeavesTheProcesssSignalsAsTheyWere) {
  TForm1::SetWatchOnStart(true);
  auto form = std::make_unique<TForm1>(Application);
  TForm1::SetWatchOnStart(false);
  for (const int ending : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    ASSERT_EQ(::sigaction(ending, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL) << ::strsignal(ending) << " is still the system's";
    sigset_t blocked;
    ASSERT_EQ(::sigprocmask(SIG_BLOCK, nullptr, &blocked), 0);
    EXPECT_EQ(::sigismember(&blocked, ending), 0) << ::strsignal(ending) << " is not held back";
  }
}

// Where /dev cannot be watched (no inotify left to the user, a container),
// the window's watch looks again every second, as the command line's does:
// a port plugged meanwhile is shown without F5.
TEST(WindowWatch, AWatchThatCannotWatchStillShowsAPortPlugged) {
  testing_support::TempDir dev;
  auto lister = std::make_unique<gui_testing::ChangingLister>(gui_testing::kTwoPorts);
  gui_testing::ChangingLister& map = *lister;
  ::testing::internal::CaptureStderr();
  gui_testing::FixtureWindow window(
      std::move(lister), std::make_unique<survey::LinuxChangeSignal>(
                             dev.path() / "not-there", survey::Interruptions::kLeftAlone));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("quillmere: cannot watch"), std::string::npos) << said;
  const TStringGrid& grid = *window.form->StringGrid1;
  gui_testing::ShowActive(*window.form);
  map.Change({{"\\Device\\Serial2", "COM3"}, {"\\Device\\VCP0", "COM33"}});
  EXPECT_TRUE(gui_testing::RunLoopUntil([&] { return grid.Cell(0, 33) == "COM33"; },
                                        [&] {
                                          return "the map was read " +
                                                 std::to_string(map.Listings()) +
                                                 " times, row 33 holds \"" + grid.Cell(0, 33) +
                                                 "\"";
                                        }));
}

}  // namespace
