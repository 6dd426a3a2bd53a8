// The window reading its ports again: on F5, and on each change the system
// tells of when it watches; and what Ctrl+C copies of the table.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fixture_form.h"
#include "window_driver.h"

namespace {

using gui_testing::ChangingLister;
using gui_testing::DismissBoxesDuring;
using gui_testing::FixtureChangeSignal;
using gui_testing::FixtureWindow;
using gui_testing::Key;
using gui_testing::kTwoPorts;
using gui_testing::TextOf;
using gui_testing::TipOverCell;
using testing_support::MapValue;
using testing_support::ValueKind;

// Drives the window over a fixture port map, probe and change signal, then checks what its table,
// count label, tips, boxes and the clipboard hold. A test that reads again changes the map first
// and only then presses F5 or calls Tell(), so that the reading finds the new ports. After Tell()
// it must run the loop until the result shows. The window owns the lister and the signal, so the
// two raw pointers here are good only while the window member lives.
struct Watched {
  ChangingLister* map = nullptr;
  FixtureChangeSignal* changes = nullptr;
  std::unique_ptr<FixtureWindow> window;
};

Watched WatchedWindow(std::vector<MapValue> values, bool watch,
                      std::optional<survey::Problem> deafness = std::nullopt) {
  auto lister = std::make_unique<ChangingLister>(std::move(values));
  auto changes = std::make_unique<FixtureChangeSignal>(std::move(deafness));
  // The raw pointers are taken before the moves below, which leave lister null, and changes too
  // when the window watches.
  Watched watched{lister.get(), changes.get(), nullptr};
  watched.window = std::make_unique<FixtureWindow>(
      std::move(lister), watch ? std::move(changes) : std::unique_ptr<FixtureChangeSignal>());
  // Without a watch the signal was not moved into the window, so it dies with the local unique_ptr
  // at the return; clearing the pointer keeps the caller from a dangling one.
  if (!watch) watched.changes = nullptr;
  return watched;
}

// What a wait on the watch saw of it, when it gave up.
std::string Listings(ChangingLister& map) {
  // Opening the window is itself one reading, so the waits below look for 2 after the first Tell()
  // and 3 after the second.
  return "the map was read " + std::to_string(map.Listings()) + " times";
}

TEST(ReadAgain, TheCountsTipSaysF5ReadsThePortsAgain) {
  FixtureWindow window(kTwoPorts);
  EXPECT_EQ(gui_testing::TipOverControl(*window.form->Label1),
            "F5 reads the ports again\n"
            "Ctrl+Down and Ctrl+Up go to the next and the previous port");
}

TEST(ReadAgain, F5ReadsTheChangedMapAndForgetsTheLastFind) {
  // Wherever the focus is in the window.
  for (const bool onTheButton : {false, true}) {
    // A fresh window for each place of the focus, so that neither the statuses nor the changed map
    // of the first round carry over.
    Watched watched = WatchedWindow(kTwoPorts, false);
    TForm1& form = *watched.window->form;
    const TStringGrid& grid = *form.StringGrid1;
    // COM3 must be in use, with a holder to name, so that the first Find leaves both a status and
    // a reason for the later checks to find gone.
    watched.window->probe->busy = {"COM3"};
    watched.window->probe->holders["COM3"] = {{1234, "minicom", survey::HoldKind::kOpen}};
    gui_testing::ShowActive(form);
    DismissBoxesDuring([&] { gui_testing::FindAndWait(form); });
    // Without this status in place first, an empty cell after F5 would prove nothing.
    ASSERT_EQ(grid.Cell(2, 3), "in used");

    // COM1 went, COM3 is another device now, COM7 came.
    watched.map->Change(
        {{"\\Device\\Serial5", "COM3"}, {"\\Device\\Serial6", "COM7"}, {"Serial9", "COM77"}});
    gui_testing::ShowActive(form);  // back from the notice
    // The conditional needs one type for both arms, hence the casts of the button and the table to
    // their common base.
    gui_testing::Focus(onTheButton ? static_cast<const TControl&>(*form.Button1)
                                   : static_cast<const TControl&>(grid));
    const auto boxes = DismissBoxesDuring([&] { gui_testing::TypeKey(form, Key::kF5); });
    const char* where = onTheButton ? "focus on Find" : "focus on the table";
    EXPECT_TRUE(boxes.empty()) << where;
    EXPECT_EQ(TextOf(*form.Label1), "3 COM Ports") << where;
    struct Row {
      int row;
      const char* port;
      const char* location;
    };
    // A port's row is its COM number, so COM77 is looked for in row 77, and row 1 must be blank
    // now that COM1 is gone.
    const Row rows[] = {{1, "", ""},
                        {3, "COM3", "\\Device\\Serial5"},
                        {7, "COM7", "\\Device\\Serial6"},
                        {77, "COM77", "Serial9"}};
    for (const Row& r : rows) {
      EXPECT_EQ(grid.Cell(0, r.row), r.port) << where << ", row " << r.row;
      EXPECT_EQ(grid.Cell(1, r.row), r.location) << where << ", row " << r.row;
      EXPECT_EQ(grid.Cell(2, r.row), "") << where << ": no status of the last Find is left";
    }
    EXPECT_EQ(TipOverCell(grid, 1, 3), "Details: none known")
        << where << ": nothing of the old device, nor why it was in use";
    EXPECT_EQ(TipOverCell(grid, 1, 1), "") << where << ": a port that went has no tip";

    // Find goes on over the new listing.
    watched.window->probe->busy = {"COM7"};
    DismissBoxesDuring([&] { gui_testing::FindAndWait(form); });
    EXPECT_EQ(grid.Cell(2, 7), "in used") << where;
    EXPECT_EQ(grid.Cell(2, 3), "is free") << where;
  }
}

TEST(ReadAgain, F5TellsAMapThatCannotBeReadAndTheWindowStays) {
  struct Case {
    const char* what;
    std::vector<MapValue> values;
    bool opens;
    const char* box;
    gui_testing::BoxIcon icon;
    const char* count;
  };
  // In the second case COM1 is a good entry, yet the one bad value beside it is enough to leave
  // its row blank as well, while the label says 2 COM Ports.
  const Case cases[] = {
      {"a map that cannot be opened", kTwoPorts, false, "Open NG!!", gui_testing::BoxIcon::kNone,
       "--------------"},
      {"an entry whose data is not text",
       {{"\\Device\\Serial0", "COM1"}, {"Serial9", "", ValueKind::kNotText}},
       true,
       "Invalid data type for 'Serial9'",
       gui_testing::BoxIcon::kError,
       "2 COM Ports"},
  };
  for (const Case& c : cases) {
    Watched watched = WatchedWindow(kTwoPorts, false);
    TForm1& form = *watched.window->form;
    gui_testing::ShowActive(form);
    // Find fills the status column first, so the blank cells expected below also show that a
    // failed reading clears the old statuses.
    DismissBoxesDuring([&] { gui_testing::FindAndWait(form); });
    watched.map->Change(c.values, c.opens);
    gui_testing::ShowActive(form);
    gui_testing::Focus(*form.StringGrid1);
    const auto boxes = DismissBoxesDuring([&] { gui_testing::TypeKey(form, Key::kF5); });
    ASSERT_EQ(boxes.size(), 1u) << c.what;
    EXPECT_EQ(boxes[0].text, c.box) << c.what;
    EXPECT_EQ(boxes[0].icon, c.icon) << c.what;
    EXPECT_TRUE(form.Window().IsShown()) << c.what;
    EXPECT_EQ(TextOf(*form.Label1), c.count) << c.what;
    // Rows 1 and 3 held COM1 and COM3 before the reading failed; the columns are name, location
    // and status.
    for (const int row : {1, 3}) {
      for (const int col : {0, 1, 2}) {
        EXPECT_EQ(form.StringGrid1->Cell(col, row), "") << c.what << ": " << col << ", " << row;
      }
    }
    EXPECT_EQ(TipOverCell(*form.StringGrid1, 1, 1), "") << c.what;

    // Mended, F5 reads it again.
    watched.map->Change(kTwoPorts);
    gui_testing::ShowActive(form);
    gui_testing::Focus(*form.StringGrid1);
    EXPECT_TRUE(DismissBoxesDuring([&] { gui_testing::TypeKey(form, Key::kF5); }).empty());
    EXPECT_EQ(TextOf(*form.Label1), "2 COM Ports") << c.what;
    EXPECT_EQ(form.StringGrid1->Cell(0, 3), "COM3") << c.what;
    EXPECT_EQ(gui_testing::TipOverControl(*form.Label1),
              "F5 reads the ports again\n"
              "Ctrl+Down and Ctrl+Up go to the next and the previous port")
        << c.what << ": once read, the tip has no reason left to tell";
  }
}

TEST(Watch, APortPluggedWhileTheWindowIsOpenIsReadAndItsRowSelected) {
  Watched watched = WatchedWindow(kTwoPorts, true);
  TForm1& form = *watched.window->form;
  const TStringGrid& grid = *form.StringGrid1;
  gui_testing::ShowActive(form);

  // Far down the table, where it must be scrolled to.
  watched.map->Change(
      {{"\\Device\\Serial2", "COM3"}, {"\\Device\\Serial0", "COM1"}, {"\\Device\\VCP0", "COM200"}});
  watched.changes->Tell();
  ASSERT_TRUE(
      gui_testing::RunLoopUntil([&] { return grid.Cell(0, 200) == "COM200"; },
                                [&] { return "row 200 holds \"" + grid.Cell(0, 200) + "\""; }));
  EXPECT_EQ(TextOf(*form.Label1), "3 COM Ports");
  EXPECT_EQ(grid.Row(), 200);
  EXPECT_EQ(grid.Selection().Top, 200);
  EXPECT_EQ(grid.Selection().Bottom, 200);
  EXPECT_LE(grid.TopRow(), 200);
  // The rows in view run from TopRow() up to, not including, TopRow() + VisibleRowCount(). With 10
  // rows in view, a top row of 191 shows row 200 (200 < 201) and a top row of 190 does not (200 <
  // 200 fails).
  EXPECT_LT(200, grid.TopRow() + grid.VisibleRowCount()) << "scrolled into view";
  EXPECT_EQ(gui_testing::ScrollBarPosition(grid), grid.TopRow());

  // A port that goes leaves the selection where the user left it.
  watched.map->Change({{"\\Device\\Serial2", "COM3"}, {"\\Device\\VCP0", "COM200"}});
  watched.changes->Tell();
  // COM1's blank row is the sign that this reading is done; only then does the unmoved selection
  // mean something.
  ASSERT_TRUE(gui_testing::RunLoopUntil([&] { return grid.Cell(0, 1).empty(); },
                                        [&] { return "row 1 holds \"" + grid.Cell(0, 1) + "\""; }));
  EXPECT_EQ(TextOf(*form.Label1), "2 COM Ports");
  EXPECT_EQ(grid.Row(), 200);
}

TEST(Watch, AMapThatCannotBeReadIsToldOnceWhileItStaysSo) {
  Watched watched = WatchedWindow(kTwoPorts, true);
  TForm1& form = *watched.window->form;
  gui_testing::ShowActive(form);

  watched.map->Change(kTwoPorts, /*opens=*/false);
  auto boxes = DismissBoxesDuring([&] {
    watched.changes->Tell();
    // A count of 2 tells only that the map was read, not that the window has shown the outcome, so
    // the label is waited for as well. An ASSERT that fails in here leaves only the lambda, and
    // the box checks after it still run.
    ASSERT_TRUE(gui_testing::RunLoopUntil([&] { return watched.map->Listings() == 2; },
                                          [&] { return Listings(*watched.map); }));
    ASSERT_TRUE(gui_testing::RunLoopUntil(
        [&] { return TextOf(*form.Label1) == "--------------"; },
        [&] { return "the count says \"" + TextOf(*form.Label1) + "\""; }));
  });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Open NG!!");
  EXPECT_EQ(form.StringGrid1->Cell(0, 3), "");

  boxes = DismissBoxesDuring([&] {
    watched.changes->Tell();
    // The label cannot serve as the sign this time, since it already holds the dashes; only the
    // number of readings tells that another one took place.
    ASSERT_TRUE(gui_testing::RunLoopUntil([&] { return watched.map->Listings() == 3; },
                                          [&] { return Listings(*watched.map); }));
  });
  EXPECT_TRUE(boxes.empty()) << "still unreadable: not told again";

  // F5 is the user asking: it is told each time.
  gui_testing::ShowActive(form);
  gui_testing::Focus(*form.StringGrid1);
  boxes = DismissBoxesDuring([&] { gui_testing::TypeKey(form, Key::kF5); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Open NG!!");
}

// A watch that may miss a change says so once, where the terminal shows it
// and in the count label's tip, after what the tip always tells.
TEST(Watch, AWatchThatMayMissAChangeSaysSoOnceInTheTerminalAndTheCountsTip) {
  const survey::Problem deaf{survey::Problem::Kind::kDeafWatch,
                             "cannot watch /dev for device nodes (Too many open files)"};
  ::testing::internal::CaptureStderr();
  // The capture is already on here, so that what the window writes while it is being built is
  // caught too.
  Watched watched = WatchedWindow(kTwoPorts, true, deaf);
  TForm1& form = *watched.window->form;
  gui_testing::ShowActive(form);
  // One more reading before the captured text is taken: the comparison below is with the whole
  // text, so a second notice would fail it.
  watched.changes->Tell();
  ASSERT_TRUE(gui_testing::RunLoopUntil([&] { return watched.map->Listings() == 2; },
                                        [&] { return Listings(*watched.map); }));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said,
            "quillmere: cannot watch /dev for device nodes (Too many open files); looking again "
            "every second\n");
  EXPECT_EQ(gui_testing::TipOverControl(*form.Label1),
            "F5 reads the ports again\n"
            "Ctrl+Down and Ctrl+Up go to the next and the previous port\n"
            "cannot watch /dev for device nodes (Too many open files); looking again every "
            "second");
}

// Details that come after the port (udev's by-id link, a product string read
// later) reach the row's tip once the watch has read the ports again; the
// row is the same port, so nothing is selected for it.
TEST(Watch, DetailsThatArriveLaterReachTheRowsTip) {
  Watched watched = WatchedWindow(kTwoPorts, true);
  TForm1& form = *watched.window->form;
  const TStringGrid& grid = *form.StringGrid1;
  gui_testing::ShowActive(form);
  // Row 1 is selected, away from COM3's row 3, so that a jump to the row whose details changed
  // would show.
  form.StringGrid1->SelectCell(1, 1);
  EXPECT_EQ(TipOverCell(grid, 1, 3).find("By id"), std::string::npos) << TipOverCell(grid, 1, 3);

  survey::PortDetails later;
  later.byId = {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"};
  watched.map->ChangeDetails({{"\\Device\\Serial2", later}});
  watched.changes->Tell();
  ASSERT_TRUE(gui_testing::RunLoopUntil(
      [&] {
        return TipOverCell(grid, 1, 3).find("usb-FTDI_FT232R_USB_UART_A50285BI") !=
               std::string::npos;
      },
      [&] {
        return Listings(*watched.map) + ", the tip says \"" + TipOverCell(grid, 1, 3) + "\"";
      }));
  EXPECT_EQ(grid.Row(), 1) << "the selection stays where the user left it";
}

TEST(Copy, CtrlCPutsTheSelectedCellsOnTheClipboardAsTabSeparatedLines) {
  FixtureWindow window(kTwoPorts);
  window.probe->busy = {"COM3"};
  TForm1& form = *window.form;
  TStringGrid& grid = *form.StringGrid1;
  gui_testing::ShowActive(form);
  DismissBoxesDuring([&] { gui_testing::FindAndWait(form); });
  // Find ends with a box, so the window is made active again before keys are typed into it.
  gui_testing::ShowActive(form);
  gui_testing::Focus(grid);

  struct Case {
    const char* what;
    int fromCol, fromRow, toCol, toRow;
    std::string text;
  };
  // Cells are joined by a tab and rows by a line feed, with none after the last. Row 2 has no
  // port, so in the block it gives a lone tab between two empty cells.
  const Case cases[] = {
      {"one cell", 1, 3, 1, 3, "\\Device\\Serial2"},
      {"a row", 1, 1, 2, 1, "\\Device\\Serial0\tis free"},
      {"a block, empty rows kept", 1, 1, 2, 3,
       "\\Device\\Serial0\tis free\n\t\n\\Device\\Serial2\tin used"},
  };
  for (const Case& c : cases) {
    grid.SelectCell(c.fromCol, c.fromRow);
    // The selection starts at one cell and is stretched by keys: the block from column 1, row 1 to
    // column 2, row 3 takes two Downs and one Right, while the single cell takes none.
    for (int row = c.fromRow; row < c.toRow; ++row) grid.KeyDown(GridKey::kDown, {true, false});
    for (int col = c.fromCol; col < c.toCol; ++col) grid.KeyDown(GridKey::kRight, {true, false});
    // A known text goes in first, so a Ctrl+C that copied nothing leaves it there and fails the
    // comparison.
    gui_testing::SetClipboardText("what was there");
    gui_testing::TypeKey(form, Key::kCtrlC);
    EXPECT_EQ(gui_testing::ClipboardText(), c.text) << c.what;
  }
}

}  // namespace
