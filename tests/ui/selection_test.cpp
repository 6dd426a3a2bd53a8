// Where the window's selection stands and what it copies: the port it opens
// on, the keys that go from port to port, the port it moves to when the table
// is read again, whole rows copied as lines, and the tips every port has.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fixture_form.h"
#include "window_driver.h"

namespace {

using gui_testing::ChangingLister;
using gui_testing::ClickCell;
using gui_testing::DismissBoxesDuring;
using gui_testing::FixtureChangeSignal;
using gui_testing::FixtureWindow;
using gui_testing::Key;
using gui_testing::kTwoPorts;
using gui_testing::TextOf;
using gui_testing::TipOverCell;
using testing_support::MapValue;
using namespace std::string_literals;

// A machine with USB adapters only: its ports lie far down the table.
const std::vector<MapValue> kUsbOnly = {{"/dev/ttyUSB0", "COM33"},
                                        {"/dev/ttyUSB1", "COM34"},
                                        {"/dev/ttyACM0", "COM65"},
                                        {"/dev/ttyXRUSB12", "COM173"}};

// Makes a map from port numbers: 33 gives COM33 at /dev/port33. The location follows from the
// number alone, so a number kept from one list to the next is the very same port in both.
std::vector<MapValue> Ports(const std::vector<int>& numbers) {
  std::vector<MapValue> values;
  for (const int number : numbers) {
    values.push_back({"/dev/port" + std::to_string(number), "COM" + std::to_string(number)});
  }
  return values;
}

std::string Where(const TStringGrid& grid) {
  const TGridRect& s = grid.Selection();
  return "row " + std::to_string(grid.Row()) + ", selection " + std::to_string(s.Left) + "," +
         std::to_string(s.Top) + "-" + std::to_string(s.Right) + "," + std::to_string(s.Bottom) +
         (grid.RowsSelected() ? " as rows" : " as cells") + ", top row " +
         std::to_string(grid.TopRow());
}

// What is selected, and the current row, in view with the thumb beside it.
::testing::AssertionResult Selects(const TStringGrid& grid, TGridRect selection, bool rows,
                                   int current) {
  // In view is a half-open range: with top row 33 and 10 rows in view, rows 33 to 42 count and row
  // 43 does not.
  const bool inView =
      grid.Row() >= grid.TopRow() && grid.Row() < grid.TopRow() + grid.VisibleRowCount();
  // Checked together, since each can be wrong alone: the selection may be right while the table
  // has not scrolled to it, or the thumb may lag behind the top row.
  if (grid.RowsSelected() == rows && grid.Selection() == selection && grid.Row() == current &&
      inView && gui_testing::ScrollBarPosition(grid) == grid.TopRow()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "waited for " << selection.Left << "," << selection.Top << "-" << selection.Right << ","
         << selection.Bottom << (rows ? " as rows" : " as cells") << ", row " << current
         << " current and in view; saw " << Where(grid) << ", the thumb at "
         << gui_testing::ScrollBarPosition(grid);
}

// The port's location selected, as a port that came is.
::testing::AssertionResult SelectsLocation(const TStringGrid& grid, int row) {
  return Selects(grid, {1, row, 1, row}, false, row);
}

TEST(Selection, TheWindowOpensOnTheFirstListedPortItsRowAtTheTop) {
  struct Case {
    const char* what;
    std::vector<MapValue> values;
    int row;
  };
  const Case cases[] = {
      {"USB adapters only", kUsbOnly, 33},
      {"the first row's port", kTwoPorts, 1},
      {"the last row's port alone", Ports({255}), 255},
  };
  for (const Case& c : cases) {
    FixtureWindow window(c.values);
    const TStringGrid& grid = *window.form->StringGrid1;
    gui_testing::ShowActive(*window.form);
    EXPECT_TRUE(SelectsLocation(grid, c.row)) << c.what;
    // The port's row goes to the top unless the table ends too soon for that. If the last possible
    // top row were 246, port 33 would give min(33, 246) = 33 and port 255 would give 246, with its
    // row further down the view.
    EXPECT_EQ(grid.TopRow(), std::min(c.row, grid.MaxTopRow())) << c.what << ": " << Where(grid);
  }

  FixtureWindow none({});
  gui_testing::ShowActive(*none.form);
  EXPECT_EQ(none.form->StringGrid1->Row(), 1) << "no port: " << Where(*none.form->StringGrid1);
  EXPECT_EQ(none.form->StringGrid1->TopRow(), 1);
}

TEST(Selection, CtrlDownAndCtrlUpGoToTheNextAndThePreviousListedPort) {
  FixtureWindow window(kUsbOnly);
  TForm1& form = *window.form;
  const TStringGrid& grid = *form.StringGrid1;
  gui_testing::ShowActive(form);
  gui_testing::Focus(grid);
  struct Press {
    const char* what;
    Key key;
    TGridRect selection;
    bool rows;
    int row;
  };
  // The presses run on one window and each starts where the last one ended, so their order
  // matters. From row 33, Shift+Ctrl+Down keeps 33 and stretches to 34; Ctrl+A then takes rows 33
  // to 173 across columns 1 and 2 and leaves 173 current; Ctrl+Up goes from there to 65 and keeps
  // to whole rows; the last press stretches from 65 to 173, the next port after it.
  const Press presses[] = {
      {"Ctrl+Down", Key::kCtrlDown, {1, 34, 1, 34}, false, 34},
      {"Ctrl+Down over the empty rows", Key::kCtrlDown, {1, 65, 1, 65}, false, 65},
      {"Ctrl+Down far down", Key::kCtrlDown, {1, 173, 1, 173}, false, 173},
      {"Ctrl+Down at the last port", Key::kCtrlDown, {1, 173, 1, 173}, false, 173},
      {"Ctrl+Up", Key::kCtrlUp, {1, 65, 1, 65}, false, 65},
      {"Ctrl+Up again", Key::kCtrlUp, {1, 34, 1, 34}, false, 34},
      {"Ctrl+Up to the first", Key::kCtrlUp, {1, 33, 1, 33}, false, 33},
      {"Ctrl+Up at the first port", Key::kCtrlUp, {1, 33, 1, 33}, false, 33},
      {"Shift+Ctrl+Down", Key::kShiftCtrlDown, {1, 33, 1, 34}, false, 34},
      {"Ctrl+A", Key::kCtrlA, {1, 33, 2, 173}, true, 173},
      {"Ctrl+Up from whole rows", Key::kCtrlUp, {1, 65, 2, 65}, true, 65},
      {"Shift+Ctrl+Down from whole rows", Key::kShiftCtrlDown, {1, 65, 2, 173}, true, 173},
  };
  for (const Press& press : presses) {
    gui_testing::TypeKey(form, press.key);
    EXPECT_TRUE(Selects(grid, press.selection, press.rows, press.row)) << press.what;
  }
}

TEST(Selection, TheCountsTipNamesTheKeysThatGoFromPortToPort) {
  FixtureWindow window(kTwoPorts);
  EXPECT_EQ(gui_testing::TipOverControl(*window.form->Label1),
            "F5 reads the ports again\n"
            "Ctrl+Down and Ctrl+Up go to the next and the previous port");
}

// F5 and the watch read the table again: the selection goes to a port that
// came, and from a selected port that went to the nearest one left.
TEST(Selection, ReadingAgainSelectsThePortThatCameOrTheNearestToOneThatWent) {
  // Nearness is the distance between port numbers. With 34 gone from 33, 34 and 65, port 33 is 1
  // away and 65 is 31, so 33 is selected. With 34 gone from 33, 34 and 35, both are 1 away and the
  // higher, 35, is taken. A selected port that is still listed stays selected when another goes.
  struct Case {
    const char* what;
    bool watch;
    std::vector<int> before;
    int selected;
    bool asRow;  // selected whole, else its location alone
    std::vector<int> after;
    int row;
    bool rowAfter;  // then selected whole, else its location alone
  };
  // A port that came is selected by its location, as the watch always did;
  // the nearest to one that went is selected as that one was.
  const Case cases[] = {
      {"F5, a port came", false, {33, 65}, 33, false, {33, 34, 65}, 34, false},
      {"the watch, a port came", true, {33, 65}, 33, true, {33, 65, 200}, 200, false},
      {"F5, the selected port went", false, {33, 34, 65}, 34, false, {33, 65}, 33, false},
      {"F5, two as near", false, {33, 34, 35}, 34, false, {33, 35}, 35, false},
      {"F5, the selected row went", false, {33, 34, 65}, 65, true, {33, 34}, 34, true},
      {"the watch, the selected port went", true, {33, 65}, 33, false, {65}, 65, false},
      {"F5, another port went", false, {33, 34, 65}, 65, false, {33, 65}, 65, false},
  };
  for (const Case& c : cases) {
    auto lister = std::make_unique<ChangingLister>(Ports(c.before));
    // The references are taken before the moves into the window below; they stay good because only
    // the ownership moves, not the objects.
    ChangingLister& map = *lister;
    auto changes = std::make_unique<FixtureChangeSignal>();
    FixtureChangeSignal& signal = *changes;
    // In the F5 cases the signal is not handed over and stays with the local changes until the
    // round ends, so the window has no watch.
    FixtureWindow window(
        std::move(lister),
        c.watch ? std::unique_ptr<survey::ChangeSignal>(std::move(changes)) : nullptr);
    TForm1& form = *window.form;
    TStringGrid& grid = *form.StringGrid1;
    gui_testing::ShowActive(form);
    if (c.asRow) {
      grid.SelectRows(c.selected, c.selected);
    } else {
      grid.SelectCell(1, c.selected);
    }

    map.Change(Ports(c.after));
    // The count serves as the sign that the new map has been read. That holds because before and
    // after differ in size in each case, 2 to 3 or 3 to 2 for instance; a new case with equal
    // sizes would pass this check on the old listing.
    const std::string count = std::to_string(c.after.size()) + " COM Ports";
    if (c.watch) {
      signal.Tell();
      ASSERT_TRUE(gui_testing::RunLoopUntil(
          [&] { return TextOf(*form.Label1) == count; },
          [&] { return "the count says \"" + TextOf(*form.Label1) + "\""; }))
          << c.what;
    } else {
      gui_testing::Focus(grid);
      DismissBoxesDuring([&] { gui_testing::TypeKey(form, Key::kF5); });
      ASSERT_EQ(TextOf(*form.Label1), count) << c.what;
    }
    EXPECT_TRUE(Selects(grid, {1, c.row, c.rowAfter ? 2 : 1, c.row}, c.rowAfter, c.row)) << c.what;
  }
}

TEST(Selection, WhenEveryPortWentTheSelectionStaysWhereItWas) {
  auto lister = std::make_unique<ChangingLister>(Ports({33}));
  ChangingLister& map = *lister;
  FixtureWindow window(std::move(lister), nullptr);
  TForm1& form = *window.form;
  const TStringGrid& grid = *form.StringGrid1;
  gui_testing::ShowActive(form);
  map.Change({});
  gui_testing::Focus(grid);
  DismissBoxesDuring([&] { gui_testing::TypeKey(form, Key::kF5); });
  EXPECT_EQ(TextOf(*form.Label1), "0 COM Ports");
  // With nothing left there is no nearest port to go to, so the current row stays 33 though COM33
  // is no longer listed.
  EXPECT_EQ(grid.Row(), 33) << Where(grid);
}

TEST(Copy, WholeRowsCopyAsThePortsLinesWithTheReasonWhenInUse) {
  FixtureWindow window(kTwoPorts);
  window.probe->busy = {"COM3"};
  window.probe->holders["COM3"] = {{1234, "minicom", survey::HoldKind::kOpen}};
  TForm1& form = *window.form;
  const TStringGrid& grid = *form.StringGrid1;
  gui_testing::ShowActive(form);
  gui_testing::Focus(grid);
  // Puts a known text on the clipboard before Ctrl+C, so a copy that did nothing returns that text
  // and not what an earlier copy left.
  const auto copied = [&] {
    gui_testing::SetClipboardText("what was there");
    gui_testing::TypeKey(form, Key::kCtrlC);
    return gui_testing::ClipboardText();
  };
  // A click in column 0 selects the whole row. Before Find the status is empty, yet the tab before
  // it is kept, so the line ends in one.
  ClickCell(grid, 0, 1);
  EXPECT_EQ(copied(), "COM1\t\\Device\\Serial0\t") << "a row before Find";

  DismissBoxesDuring([&] { gui_testing::FindAndWait(form); });
  gui_testing::ShowActive(form);
  gui_testing::Focus(grid);
  const std::string com1 = "COM1\t\\Device\\Serial0\tis free";
  const std::string com3 =
      "COM3\t\\Device\\Serial2\tin used\tanother program holds it: minicom (1234, open)";
  struct Case {
    const char* what;
    std::function<void()> select;
    std::string text;
  };
  const Case cases[] = {
      {"a click on the port's name", [&] { ClickCell(grid, 0, 3); }, com3},
      {"Ctrl+A: every listed row, none of the empty ones",
       [&] { gui_testing::TypeKey(form, Key::kCtrlA); }, com1 + "\n" + com3},
      {"a click and a Shift+click on the port names",
       [&] {
         // The clicks go from row 3 up to row 1, against the table's order; the copied lines still
         // come out with COM1 first.
         ClickCell(grid, 0, 3);
         ClickCell(grid, 0, 1, true);
       },
       com1 + "\n" + com3},
      {"Ctrl+Down to the next port",
       [&] {
         ClickCell(grid, 0, 1);
         gui_testing::TypeKey(form, Key::kCtrlDown);
       },
       com3},
      {"a cell after whole rows: cells as before", [&] { ClickCell(grid, 2, 3); }, "in used"},
  };
  for (const Case& c : cases) {
    c.select();
    EXPECT_EQ(copied(), c.text) << c.what << "; " << Where(grid);
  }
}

// The cells show a location's controls escaped, as the tips and tables do,
// and Ctrl+C copies what they show, never the raw bytes a terminal or a chat
// would act on.
TEST(Copy, TheClipboardCarriesWhatTheCellsShowNotTheRawText) {
  struct Case {
    const char* what;
    std::string location;
    std::string shown;
  };
  // Each escaped byte becomes four characters: a backslash, x and two hex digits. U+2028 is three
  // bytes in UTF-8 and so becomes three escapes. Some literals are split because a hex escape
  // takes in every hex digit after it: \xa8 followed by D in one literal would read as \xa8D. The
  // NUL case has the s suffix so that its length is kept; from a plain literal the string would
  // end at the NUL.
  const Case cases[] = {
      {"ESC and OSC", "\\Device\\A\x1b]0;title\x07", "\\Device\\A\\x1b]0;title\\x07"},
      {"CSI", "\\Device\\B\x1b[31mred", "\\Device\\B\\x1b[31mred"},
      {"U+2028",
       "\\Device\\C\xe2\x80\xa8"
       "D",
       "\\Device\\C\\xe2\\x80\\xa8"
       "D"},
      {"U+202E",
       "\\Device\\E\xe2\x80\xae"
       "F",
       "\\Device\\E\\xe2\\x80\\xae"
       "F"},
      {"U+0085",
       "\\Device\\G\xc2\x85"
       "H",
       "\\Device\\G\\xc2\\x85"
       "H"},
      {"NUL", "\\Device\\N\0UL"s, "\\Device\\N\\x00UL"},
      {"a tab", "\\Device\\T\tab", "\\Device\\T\\x09ab"},
  };
  for (const Case& c : cases) {
    FixtureWindow window({{c.location, "COM5"}});
    TForm1& form = *window.form;
    TStringGrid& grid = *form.StringGrid1;
    gui_testing::ShowActive(form);
    gui_testing::Focus(grid);
    EXPECT_EQ(grid.Cell(1, 5), c.shown) << c.what << ": the cell";
    ClickCell(grid, 0, 5);
    gui_testing::TypeKey(form, Key::kCtrlC);
    // The location's own tab is escaped, so the tabs left in a row's line are the ones between its
    // fields; the last one stands before the empty status.
    EXPECT_EQ(gui_testing::ClipboardText(), "COM5\t" + c.shown + "\t") << c.what << ": its row";
    grid.SelectCell(1, 5);
    gui_testing::TypeKey(form, Key::kCtrlC);
    EXPECT_EQ(gui_testing::ClipboardText(), c.shown) << c.what << ": its cell";
  }
}

TEST(Tips, EveryListedRowHasATipAndAClippedCellShowsItsTextWhole) {
  const std::string clipped = "\\Device\\ProlificSerial0";
  // Details are given by location, and only COM1's has any, so COM3 shows what a tip says without
  // them.
  FixtureWindow window({{clipped, "COM3"}, {"\\Device\\Serial0", "COM1"}},
                       {{"\\Device\\Serial0", {"serial8250", std::nullopt, {}, {}}}});
  TForm1& form = *window.form;
  const TStringGrid& grid = *form.StringGrid1;
  gui_testing::ShowActive(form);
  // The tips expected below hang on these widths: a location too wide for its cell is put whole on
  // the first line of its tip, while one that fits is left out.
  EXPECT_TRUE(grid.CellClipped(1, 3)) << "'" << clipped << "' is wider than its cell";
  EXPECT_FALSE(grid.CellClipped(1, 1));
  struct Rest {
    const char* what;
    int col;
    int row;
    std::string tip;
  };
  // Columns 0 and 2 of row 3 show the details alone, since the clipped text is in column 1; row 2
  // has no port and so no tip.
  const Rest before[] = {
      {"the clipped location", 1, 3, clipped + "\nDetails: none known"},
      {"the port's name", 0, 3, "Details: none known"},
      {"its empty status", 2, 3, "Details: none known"},
      {"a location that fits", 1, 1, "Driver: serial8250"},
      {"a row without a port", 1, 2, ""},
  };
  for (const Rest& rest : before)
    EXPECT_EQ(TipOverCell(grid, rest.col, rest.row), rest.tip) << rest.what;

  // Found free, a port without details still has its tip.
  DismissBoxesDuring([&] { gui_testing::FindAndWait(form); });
  // Find has filled the status cell by now, but being free adds no reason to the tip, which must
  // read as it did before.
  EXPECT_EQ(TipOverCell(grid, 2, 3), "Details: none known") << "after Find";
  EXPECT_EQ(TipOverCell(grid, 1, 3), clipped + "\nDetails: none known") << "after Find";
}

}  // namespace
