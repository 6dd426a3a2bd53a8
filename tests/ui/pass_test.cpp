// A Find pass while the window goes on: each answer is painted as it comes,
// the busy cursor shows, a second Find starts nothing, and closing the window
// stops the pass and ends the program. The probe holds the pass at COM3 until
// the test lets it go, so the test looks at the window while the pass runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/winmain.h"
#include "fixture_form.h"
#include "window_driver.h"

namespace {

using gui_testing::DismissBoxesDuring;
using gui_testing::FixtureWindow;
using gui_testing::kThreePorts;
using gui_testing::ScriptedProbe;

constexpr int kStatusColumn = 2;

struct Watch {
  bool sawHeld = false;
  bool finished = false;
  bool abandoned = false;  // the test gave up on it: the next look ends it
};

// Looks, each time the loop comes round, whether the pass is held at the
// probe; `step` runs then, and again each time round until it says it is
// done. A pass that goes by the hold without the loop seeing it (the window
// ran no loop during it, and the probe's watchdog let it go) calls `step` once
// with held false, so that the test can still end.
void WatchHeldPass(ScriptedProbe& probe, Watch& watch, std::function<bool(bool held)> step) {
  gui_testing::WhenTheLoopRuns([&probe, &watch, step = std::move(step)] {
    if (watch.abandoned) {
      watch.finished = true;
      return;
    }
    // Whether the pass has reached the hold is read before whether it holds
    // there: read the other way round, a pass that reaches the hold between
    // the two looks would seem to have gone by it.
    const bool reached = std::ranges::count(probe.Probed(), probe.holdAt) > 0;
    if (probe.Holding()) {
      watch.sawHeld = true;
      if (step(true)) {
        watch.finished = true;
        return;
      }
    } else if (reached) {
      step(false);
      watch.finished = true;
      return;
    }
    WatchHeldPass(probe, watch, step);
  });
}

// A watch must be over before the test's locals it reaches go. One that is
// not over well after the probe's watchdog has let the pass go never will
// be (no pass came to the hold): the case fails, saying what the watch saw,
// and the watch is ended at its next look.
void AwaitEnd(Watch& watch, const ScriptedProbe& probe) {
  // Twice the loop's patience: longer than the probe's watchdog.
  static_assert(std::chrono::milliseconds(2 * gui_testing::kLoopPatienceMs) >
                ScriptedProbe::kWatchdog);
  const auto over = [&] { return watch.finished; };
  if (gui_testing::RunLoopUntil(over) || gui_testing::RunLoopUntil(over)) return;
  std::string probed;
  for (const std::string& port : probe.Probed()) probed += " " + port;
  ADD_FAILURE() << "the watch of the pass held at " << probe.holdAt
                << " never ended: " << (watch.sawHeld ? "it saw the hold" : "it never saw the hold")
                << "; ports probed:" << (probed.empty() ? " none" : probed)
                << (probe.Holding() ? "; the probe is holding" : "")
                << (probe.GaveUp() ? "; the probe's watchdog let the pass go" : "");
  watch.abandoned = true;
  EXPECT_TRUE(gui_testing::RunLoopUntil(over)) << "the watch did not look again: its step was lost";
}

bool ShowsText(const TStringGrid& grid, int col, int row) {
  const auto shown = gui_testing::ShownColoursOfCell(grid, col, row);
  return shown.size() > 1 || !shown.contains(gui_testing::SchemeColour(vcl::Colour::kWindow));
}

TEST(FindPass, EachAnswerIsPaintedAsItComesWithTheBusyCursorUp) {
  FixtureWindow window(kThreePorts);
  ScriptedProbe& probe = *window.probe;
  probe.holdAt = "COM3";
  TForm1& form = *window.form;
  const TStringGrid& grid = *form.StringGrid1;
  gui_testing::ShowActive(form);
  ASSERT_FALSE(ShowsText(grid, kStatusColumn, 1)) << "COM1's status is empty before Find";
  EXPECT_FALSE(gui_testing::ShowsBusyCursor(form));

  Watch watch;
  bool paintedWhileHeld = false;
  bool busyWhileHeld = false;
  WatchHeldPass(probe, watch, [&](bool held) {
    // COM1 was answered before COM3 was tried: the loop shows it once it has
    // handled the answer and painted.
    if (!held || !ShowsText(grid, kStatusColumn, 1)) return false;
    paintedWhileHeld = true;
    busyWhileHeld = gui_testing::ShowsBusyCursor(form);
    probe.Release();
    return true;
  });
  const auto boxes = DismissBoxesDuring([&] { gui_testing::FindAndWait(form); });
  AwaitEnd(watch, probe);

  EXPECT_TRUE(watch.sawHeld) << "the loop ran while the pass was held";
  EXPECT_TRUE(paintedWhileHeld) << "COM1's status was painted before the pass ended";
  EXPECT_FALSE(probe.GaveUp());
  EXPECT_TRUE(busyWhileHeld) << "the busy cursor shows while the pass runs";
  EXPECT_FALSE(gui_testing::ShowsBusyCursor(form)) << "and goes with it";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Completed!!");
  for (const int row : {1, 3, 5}) EXPECT_EQ(grid.Cell(kStatusColumn, row), "is free") << row;
}

TEST(FindPass, ASecondFindWhileOneRunsStartsNoSecondPass) {
  FixtureWindow window(kThreePorts);
  ScriptedProbe& probe = *window.probe;
  probe.holdAt = "COM3";
  TForm1& form = *window.form;
  gui_testing::ShowActive(form);

  Watch watch;
  bool pressedWhileHeld = false;
  WatchHeldPass(probe, watch, [&](bool held) {
    if (held) {
      gui_testing::Press(*form.Button1);
      pressedWhileHeld = true;
    }
    probe.Release();
    return true;
  });
  auto boxes = DismissBoxesDuring([&] { gui_testing::FindAndWait(form); });
  AwaitEnd(watch, probe);

  EXPECT_TRUE(pressedWhileHeld) << "the loop ran while the pass was held";
  EXPECT_EQ(probe.Probed(), (std::vector<std::string>{"COM1", "COM3", "COM5"}))
      << "each port once: the second press started nothing";
  ASSERT_EQ(boxes.size(), 1u) << "one pass, one notice";
  EXPECT_EQ(boxes[0].text, "Completed!!");

  // Once the pass is over, Find starts the next one.
  boxes = DismissBoxesDuring([&] { gui_testing::FindAndWait(form); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Completed!!");
  EXPECT_EQ(probe.Probed().size(), 6u);
}

// F5 during a pass: the pass goes on over the ports it began with, and the
// table is read again once it is over, not from under it.
TEST(FindPass, F5DuringAPassReadsThePortsWhenItIsOver) {
  auto lister = std::make_unique<gui_testing::ChangingLister>(kThreePorts);
  gui_testing::ChangingLister& map = *lister;
  FixtureWindow window(std::move(lister), nullptr);
  ScriptedProbe& probe = *window.probe;
  probe.holdAt = "COM3";
  TForm1& form = *window.form;
  const TStringGrid& grid = *form.StringGrid1;
  gui_testing::ShowActive(form);

  Watch watch;
  int listingsWhileHeld = -1;
  WatchHeldPass(probe, watch, [&](bool held) {
    if (held) {
      map.Change({{"\\Device\\Serial6", "COM7"}});
      gui_testing::TypeKey(form, gui_testing::Key::kF5);
      listingsWhileHeld = map.Listings();
    }
    probe.Release();
    return true;
  });
  const auto boxes = DismissBoxesDuring([&] { gui_testing::FindAndWait(form); });
  AwaitEnd(watch, probe);

  EXPECT_EQ(listingsWhileHeld, 1) << "not read again while the pass runs";
  EXPECT_EQ(probe.Probed(), (std::vector<std::string>{"COM1", "COM3", "COM5"}))
      << "the pass tried the ports it began with";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Completed!!");
  EXPECT_EQ(map.Listings(), 2) << "read once the pass was over";
  EXPECT_EQ(grid.Cell(0, 7), "COM7");
  EXPECT_EQ(grid.Cell(0, 3), "") << "a port that went leaves its row";
  EXPECT_EQ(grid.Cell(2, 1), "") << "the statuses were of the old listing";
}

// What the next HeldForm probes with: CreateForm constructs forms by class.
ScriptedProbe* gHeldProbe = nullptr;

class HeldForm : public TForm1 {
 public:
  explicit HeldForm(TComponent* owner)
      : TForm1(owner, gui_testing::FixtureLister(kThreePorts), MakeProbe()) {}

 private:
  static std::unique_ptr<survey::PortProbe> MakeProbe() {
    auto probe = std::make_unique<ScriptedProbe>();
    probe->holdAt = "COM3";
    gHeldProbe = probe.get();
    return probe;
  }
};

// The window goes at once: the program does not wait for the port being
// tried, whose call releases it when it comes back, long after.
TEST(FindPass, ClosingTheWindowDuringAPassStopsItAndEndsTheProgram) {
  HeldForm* form = nullptr;
  Watch watch;
  bool closedWhileHeld = false;
  int exitCode = -1;
  const auto boxes = DismissBoxesDuring([&] {
    exitCode = RunApplication([&] {
      Application->CreateForm(&form);
      gui_testing::WhenTheLoopRuns([&] {
        WatchHeldPass(*gHeldProbe, watch, [&](bool held) {
          closedWhileHeld = held;
          gui_testing::Close(*form);
          return true;
        });
        gui_testing::Press(*form->Button1);
      });
    });
  });
  ASSERT_NE(form, nullptr);
  ScriptedProbe& probe = *gHeldProbe;
  const std::shared_ptr<std::atomic<int>> openNow = probe.openNow;

  EXPECT_TRUE(closedWhileHeld) << "the loop ran while the pass was held";
  EXPECT_EQ(exitCode, 0) << "a normal close";
  for (const auto& box : boxes) ADD_FAILURE() << "a box after the close: " << box.text;
  EXPECT_FALSE(form->Window().IsShown());
  delete form;
  // The form and its pass are gone, and COM3 has still not answered.
  EXPECT_TRUE(probe.Holding()) << "the close waited for the port being tried";
  EXPECT_EQ(probe.Probed(), (std::vector<std::string>{"COM1", "COM3"}))
      << "the pass stopped between two ports";
  // Once COM3's call comes back, it releases the port; the probe goes with it.
  probe.Release();
  const auto deadline = std::chrono::steady_clock::now() + ScriptedProbe::kWatchdog;
  while (openNow->load() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(openNow->load(), 0) << "no port is left open once its call has come back";
}

// A port whose open never comes back is given up at its deadline, and every
// later Find answers it at once, without opening it again: one open stays
// pending, not one for each press.
TEST(FindPass, APortWhoseOpenNeverAnswersIsOpenedOnceHoweverOftenFindIsPressed) {
  FixtureWindow window(kThreePorts);
  ScriptedProbe& probe = *window.probe;
  probe.holdAt = "COM3";
  TForm1& form = *window.form;
  const TStringGrid& grid = *form.StringGrid1;
  gui_testing::ShowActive(form);
  for (int press = 1; press <= 3; ++press) {
    const auto boxes = DismissBoxesDuring([&] { gui_testing::FindAndWait(form); });
    ASSERT_EQ(boxes.size(), 1u) << "press " << press;
    EXPECT_EQ(boxes[0].text, "Completed!!") << "press " << press;
    EXPECT_EQ(grid.Cell(kStatusColumn, 3), "in used") << "press " << press;
    EXPECT_EQ(grid.Cell(kStatusColumn, 5), "is free") << "press " << press;
  }
  EXPECT_EQ(std::ranges::count(probe.Probed(), std::string("COM3")), 1)
      << "COM3 was opened once, though Find was pressed three times";
  EXPECT_EQ(probe.OpenNow(), 1) << "one open pending";
  probe.Release();
}

// A reading asked for during a pass is made when the pass ends, however it
// ends: one whose probe raised too, and only once.
TEST(FindPass, F5DuringAPassThatFailsReadsThePortsWhenItIsOver) {
  auto lister = std::make_unique<gui_testing::ChangingLister>(kThreePorts);
  gui_testing::ChangingLister& map = *lister;
  FixtureWindow window(std::move(lister), nullptr);
  ScriptedProbe& probe = *window.probe;
  probe.holdAt = "COM3";
  TForm1& form = *window.form;
  const TStringGrid& grid = *form.StringGrid1;
  gui_testing::ShowActive(form);

  Watch watch;
  bool typedWhileHeld = false;
  WatchHeldPass(probe, watch, [&](bool held) {
    if (held) {
      gui_testing::TypeKey(form, gui_testing::Key::kF5);
      typedWhileHeld = true;
    }
    // Read by the probe once it is let go.
    probe.failure = "the probe broke";
    probe.Release();
    return true;
  });
  auto boxes = DismissBoxesDuring([&] { gui_testing::FindAndWait(form); });
  AwaitEnd(watch, probe);
  ASSERT_TRUE(typedWhileHeld) << "the loop ran while the pass was held";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "the probe broke.");
  EXPECT_EQ(map.Listings(), 2) << "F5 read the ports once the failed pass was over";

  probe.failure.clear();
  boxes = DismissBoxesDuring([&] { gui_testing::FindAndWait(form); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Completed!!");
  EXPECT_EQ(grid.Cell(kStatusColumn, 1), "is free") << "what the good pass found stays";
  EXPECT_EQ(map.Listings(), 2) << "and the ports were not read again after it";
}

// A row's tip tells its answer with what the pass that gave it could see,
// never with another pass's note.
TEST(FindPass, ATipTellsTheNoteOfThePassThatAnsweredIt) {
  FixtureWindow window(kThreePorts);
  ScriptedProbe& probe = *window.probe;
  TForm1& form = *window.form;
  const TStringGrid& grid = *form.StringGrid1;
  gui_testing::ShowActive(form);
  probe.view.problem = {survey::Problem::Kind::kPassGap, "2 processes could not be looked into"};
  DismissBoxesDuring([&] { gui_testing::FindAndWait(form); });
  ASSERT_NE(gui_testing::TipOverCell(grid, 1, 1).find("Note:"), std::string::npos)
      << "the first pass could not see everything: " << gui_testing::TipOverCell(grid, 1, 1);

  // The second pass sees everything, and finds COM1 in use; held at COM3,
  // COM1 shows its new answer.
  probe.view = {};
  probe.busy = {"COM1"};
  probe.holdAt = "COM3";
  std::string tipWhileHeld;
  DismissBoxesDuring([&] {
    gui_testing::Press(*form.Button1);
    // COM1's answer reaches the window on its own time: look once it has.
    EXPECT_TRUE(gui_testing::RunLoopUntil(
        [&] { return probe.Holding() && grid.Cell(kStatusColumn, 1) == "in used"; },
        [&] {
          return "COM1 read \"" + grid.Cell(kStatusColumn, 1) + "\"" +
                 (probe.Holding() ? ", the pass held at COM3" : ", the pass not held");
        }));
    tipWhileHeld = gui_testing::TipOverCell(grid, 1, 1);
    probe.Release();
    gui_testing::AwaitPass();
  });
  EXPECT_NE(tipWhileHeld.find("In use:"), std::string::npos)
      << "COM1's tip during the second pass tells its new answer: " << tipWhileHeld;
  EXPECT_EQ(tipWhileHeld.find("Note:"), std::string::npos)
      << "COM1's tip during the second pass: " << tipWhileHeld;
}

}  // namespace
