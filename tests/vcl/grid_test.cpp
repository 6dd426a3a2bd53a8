// The grid's shared logic, without any native widget behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "vcl/grids.h"

namespace {

// The main window's grid: 3 x 256, cells 90 x 25, one-pixel lines.
struct PortGrid : ::testing::Test {
  PortGrid() {
    const std::string source = "TEST";
    const StreamContext context{source, nullptr};
    // Only the first entry spells out its type; the others are converted to it. The sizes go in
    // through ReadProperty, as properties read from a description do.
    for (const auto& [name, value] : {std::pair{"ColCount", 3},
                                      {"RowCount", 256},
                                      {"DefaultColWidth", 90},
                                      {"DefaultRowHeight", 25}}) {
      PropertyDescription property{name, {}, 1};
      property.value.integer = value;
      grid.ReadProperty(property, context);
    }
    grid.SetClientHeight(229);  // the designed 233, less a two-pixel frame above and below
  }
  TStringGrid grid{nullptr};
};

TEST_F(PortGrid, KeepsTheHeaderRowOnTopWhileTheRestScrolls) {
  // A row takes 26 pixels, 25 for the cell and one for its line. After the header 203 pixels
  // remain, room for 7 whole rows; the part of an eighth is not counted.
  EXPECT_EQ(grid.VisibleRowCount(), 7);  // (229 - 26) / 26
  grid.SetTopRow(100);
  EXPECT_EQ(grid.TopRow(), 100);
  EXPECT_EQ(grid.RowTopNow(0), 0);
  // Row 100 is now the first scrolling row, so it starts right below the header.
  EXPECT_EQ(grid.RowTopNow(100), 26);
  int col = -1, row = -1;
  ASSERT_TRUE(grid.CellAt(5, 5, col, row));
  EXPECT_EQ(row, 0);
  // Columns repeat every 91 pixels, so x = 95 falls in column 1. y = 30 lies past the header's 26
  // pixels, in the top scrolling row.
  ASSERT_TRUE(grid.CellAt(95, 30, col, row));
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 100);

  // Requests out of range are clamped, not refused. The largest top row is 249, from which rows
  // 249 to 255 fill the seven places; the smallest is 1, because row 0 is fixed.
  grid.SetTopRow(10'000);
  EXPECT_EQ(grid.TopRow(), 256 - 7) << "the last row ends at the bottom";
  grid.SetTopRow(-5);
  EXPECT_EQ(grid.TopRow(), 1);
}

TEST_F(PortGrid, SelectsSingleCellsAndRangesButNeverFixedCells) {
  EXPECT_EQ(grid.Selection(), (TGridRect{1, 1, 1, 1}));

  grid.MouseDown(2 * 91 + 5, 3 * 26 + 5, false);  // cell (2, 3)
  EXPECT_EQ(grid.Selection(), (TGridRect{2, 3, 2, 3}));
  // Extending keeps the anchor at (2, 3) and moves the other corner. The selection is still given
  // with its smaller column and row first, although the anchor is the lower right cell here.
  grid.MouseDown(91 + 5, 26 + 5, true);  // shift-click (1, 1)
  EXPECT_EQ(grid.Selection(), (TGridRect{1, 1, 2, 3}));

  // Both clicks must leave the selection as the shift-click made it.
  grid.MouseDown(5, 5, false);           // the header corner
  grid.MouseDown(5, 3 * 26 + 5, false);  // the fixed first column
  EXPECT_EQ(grid.Selection(), (TGridRect{1, 1, 2, 3})) << "fixed cells are headers";

  grid.MouseDown(91 + 5, 26 + 5, false);
  grid.MouseDrag(5, 2 * 26 + 5);  // dragged into the fixed column: stops at column 1
  EXPECT_EQ(grid.Selection(), (TGridRect{1, 1, 1, 2}));
}

TEST_F(PortGrid, KeyboardMovesTheCurrentCellAndScrollsItIntoView) {
  constexpr TShiftState kNone;
  constexpr TShiftState kShift{.shift = true};
  constexpr TShiftState kCtrl{.ctrl = true};
  struct Press {
    const char* what;
    GridKey key;
    TShiftState shift;
    int col;
    int row;
    int top;
    TGridRect selection;
  };
  // The presses build on one another, so their order matters. A page is 7 rows: Shift+Page Up goes
  // from 255 to 248, one above the top row 249, and the grid scrolls by that one row while the
  // anchor stays at 255. Page Down goes from 1 to 8, one below the visible rows 1 to 7, so the top
  // becomes 2. Ctrl with Home or End changes the row and leaves the column.
  const Press presses[] = {
      {"Ctrl+End goes to the last row", GridKey::kEnd, kCtrl, 1, 255, 249, {1, 255, 1, 255}},
      {"Shift+Page Up", GridKey::kPageUp, kShift, 1, 248, 248, {1, 248, 1, 255}},
      {"Ctrl+Home goes to the first row", GridKey::kHome, kCtrl, 1, 1, 1, {1, 1, 1, 1}},
      {"Left never onto a fixed cell", GridKey::kLeft, kNone, 1, 1, 1, {1, 1, 1, 1}},
      {"Up never onto a fixed cell", GridKey::kUp, kNone, 1, 1, 1, {1, 1, 1, 1}},
      {"End goes to the last column", GridKey::kEnd, kNone, 2, 1, 1, {2, 1, 2, 1}},
      {"Right stops there", GridKey::kRight, kNone, 2, 1, 1, {2, 1, 2, 1}},
      {"Page Down", GridKey::kPageDown, kNone, 2, 8, 2, {2, 8, 2, 8}},
      {"Shift+Ctrl+Home", GridKey::kHome, {true, true}, 2, 1, 1, {2, 1, 2, 8}},
      {"Home goes to the first scrolling column", GridKey::kHome, kNone, 1, 1, 1, {1, 1, 1, 1}},
  };
  for (const Press& press : presses) {
    grid.KeyDown(press.key, press.shift);
    EXPECT_EQ(grid.Col(), press.col) << press.what;
    EXPECT_EQ(grid.Row(), press.row) << press.what;
    EXPECT_EQ(grid.TopRow(), press.top) << press.what;
    EXPECT_EQ(grid.Selection(), press.selection) << press.what;
  }
}

TEST_F(PortGrid, CtrlUpAndDownGoFromItemRowToItemRowKeepingTheKindOfSelection) {
  grid.SetItemRows({200, 3, 40, 3});  // in any order, one twice
  grid.SelectCell(2, 10);
  constexpr TShiftState kCtrl{.ctrl = true};
  constexpr TShiftState kShiftCtrl{.shift = true, .ctrl = true};
  struct Press {
    const char* what;
    GridKey key;
    TShiftState shift;
    int row;
    TGridRect selection;
    bool rows;
  };
  const Press presses[] = {
      {"Ctrl+Down from between two items", GridKey::kDown, kCtrl, 40, {2, 40, 2, 40}, false},
      {"Ctrl+Down", GridKey::kDown, kCtrl, 200, {2, 200, 2, 200}, false},
      {"Ctrl+Down past the last", GridKey::kDown, kCtrl, 200, {2, 200, 2, 200}, false},
      {"Shift+Ctrl+Up", GridKey::kUp, kShiftCtrl, 40, {2, 40, 2, 200}, false},
      {"Ctrl+A", GridKey::kSelectAll, {}, 200, {1, 3, 2, 200}, true},
      {"Ctrl+Up from whole rows", GridKey::kUp, kCtrl, 40, {1, 40, 2, 40}, true},
      {"Ctrl+Up", GridKey::kUp, kCtrl, 3, {1, 3, 2, 3}, true},
      {"Ctrl+Up before the first", GridKey::kUp, kCtrl, 3, {1, 3, 2, 3}, true},
      {"Down, a cell again", GridKey::kDown, {}, 4, {1, 4, 1, 4}, false},
  };
  for (const Press& press : presses) {
    grid.KeyDown(press.key, press.shift);
    EXPECT_EQ(grid.Row(), press.row) << press.what;
    EXPECT_EQ(grid.Selection(), press.selection) << press.what;
    EXPECT_EQ(grid.RowsSelected(), press.rows) << press.what;
    EXPECT_GE(grid.Row(), grid.TopRow()) << press.what << ": in view";
    EXPECT_LT(grid.Row(), grid.TopRow() + grid.VisibleRowCount()) << press.what << ": in view";
  }

  grid.SetItemRows({});
  grid.SelectCell(1, 7);
  grid.KeyDown(GridKey::kSelectAll, {});
  grid.KeyDown(GridKey::kDown, kCtrl);
  EXPECT_EQ(grid.Selection(), (TGridRect{1, 7, 1, 7})) << "no items: nothing to go to";
}

TEST_F(PortGrid, TheFixedColumnSelectsRowsOnlyWhenItHeadsThem) {
  const int inPortColumn = 5;
  grid.MouseDown(inPortColumn, 3 * 26 + 5, false);
  EXPECT_EQ(grid.Selection(), (TGridRect{1, 1, 1, 1})) << "a header, by default";

  grid.SetFixedColumnSelectsRows(true);
  struct Gesture {
    const char* what;
    std::function<void()> act;
    TGridRect selection;
    bool rows;
  };
  const Gesture gestures[] = {
      {"a click on row 3's header",
       [&] { grid.MouseDown(inPortColumn, 3 * 26 + 5, false); },
       {1, 3, 2, 3},
       true},
      {"a Shift+click on row 5's",
       [&] { grid.MouseDown(inPortColumn, 5 * 26 + 5, true); },
       {1, 3, 2, 5},
       true},
      {"a drag down to row 6, over a cell",
       [&] { grid.MouseDrag(91 + 5, 6 * 26 + 5); },
       {1, 3, 2, 6},
       true},
      {"a click on a cell",
       [&] { grid.MouseDown(91 + 5, 2 * 26 + 5, false); },
       {1, 2, 1, 2},
       false},
      {"a Shift+click on a header from a cell: that row alone",
       [&] { grid.MouseDown(inPortColumn, 4 * 26 + 5, true); },
       {1, 4, 2, 4},
       true},
      {"a click on the header row", [&] { grid.MouseDown(91 + 5, 5, false); }, {1, 4, 2, 4}, true},
  };
  for (const Gesture& gesture : gestures) {
    gesture.act();
    EXPECT_EQ(grid.Selection(), gesture.selection) << gesture.what;
    EXPECT_EQ(grid.RowsSelected(), gesture.rows) << gesture.what;
  }
}

TEST_F(PortGrid, WholeRowsCopyAsTheOwnersLinesOfTheirItemRowsOnly) {
  for (const int row : {2, 3, 5}) {
    grid.SetCell(0, row, "COM" + std::to_string(row));
    grid.SetCell(1, row, "a\tb");
  }
  grid.SetItemRows({2, 5});
  grid.SelectRows(1, 6);
  EXPECT_EQ(grid.SelectionText(), "COM2\ta b\t\nCOM5\ta b\t")
      << "without the owner's lines, each row's cells, kept in their columns";
  grid.SetOnRowText([](int row) { return "port " + std::to_string(row) + "\tits line"; });
  EXPECT_EQ(grid.SelectionText(), "port 2\tits line\nport 5\tits line");
  grid.SelectCell(1, 2);
  grid.KeyDown(GridKey::kDown, {.shift = true});
  EXPECT_EQ(grid.SelectionText(), "a b\na b") << "a block of cells copies its cells";
}

TEST_F(PortGrid, WithoutANativeSideNoCellIsClippedAndATipIsItsHint) {
  grid.SetCell(1, 4, std::string(200, 'W'));
  grid.SetOnCellHint([](int, int row) { return row == 4 ? "the hint" : ""; });
  EXPECT_FALSE(grid.CellClipped(1, 4));
  EXPECT_EQ(grid.CellTip(1, 4), "the hint");
  EXPECT_EQ(grid.CellTip(1, 5), "");
}

TEST(GridKeys, ANativeCodeFindsItsKeyInTheBackEndsTable) {
  constexpr GridKeyCode table[] = {{37, GridKey::kLeft}, {36, GridKey::kHome}};
  EXPECT_EQ(GridKeyFor(table, 36), GridKey::kHome);
  EXPECT_EQ(GridKeyFor(table, 37), GridKey::kLeft);
  // A code that is not in the table yields no key at all, rather than some default.
  EXPECT_EQ(GridKeyFor(table, 38), std::nullopt);
}

TEST_F(PortGrid, TheWheelScrollsThreeRowsANotchAndKeepsWhatIsLeftOfOne) {
  struct Turn {
    const char* what;
    int delta;
    int top;
  };
  // Each turn starts from the row the last one reached. Only whole notches of 120 scroll, and the
  // remainder is carried over: -40 moves nothing, then -200 makes -240 in all, two notches or six
  // rows, from 13 to 19. The last two turns ask for far more than there is and stop at the ends, 1
  // and 249.
  const Turn turns[] = {
      {"a notch towards the user", -120, 4},
      {"two notches", -240, 10},
      {"half a notch", -60, 10},
      {"the other half", -60, 13},
      {"a third of a notch", -40, 13},
      {"a notch and two thirds more", -200, 19},
      {"a notch away", 120, 16},
      {"far away", 1200, 1},
      {"far towards the user", -12'000, 249},
  };
  for (const Turn& turn : turns) {
    grid.MouseWheel(turn.delta);
    EXPECT_EQ(grid.TopRow(), turn.top) << turn.what;
  }
}

TEST_F(PortGrid, ScrollRequestsMoveTheTopRowWithinReach) {
  struct Step {
    const char* what;
    GridScroll request;
    int top;
  };
  // These steps also run on from each other. A page is the seven visible rows, hence 2 to 9 and 8
  // to 1, and requests at either end leave the top row where it is.
  const Step steps[] = {
      {"a line down", GridScroll::kLineDown, 2},
      {"a page down", GridScroll::kPageDown, 9},
      {"a line up", GridScroll::kLineUp, 8},
      {"a page up", GridScroll::kPageUp, 1},
      {"a line up at the top", GridScroll::kLineUp, 1},
      {"the bottom", GridScroll::kBottom, 249},
      {"a line down at the bottom", GridScroll::kLineDown, 249},
      {"the top", GridScroll::kTop, 1},
  };
  for (const Step& step : steps) {
    grid.Scroll(step.request);
    EXPECT_EQ(grid.TopRow(), step.top) << step.what;
  }
}

// Writes down what the grid asks it to draw, one line a call.
class RecordingCanvas final : public vcl::Canvas {
 public:
  void FillRect(const vcl::Rect& r, vcl::Colour colour) override {
    Add("fill " + Where(r) + " " + Name(colour));
  }
  void Line(int x0, int y0, int x1, int y1, vcl::Colour colour) override {
    Add("line " + std::to_string(x0) + "," + std::to_string(y0) + "-" + std::to_string(x1) + "," +
        std::to_string(y1) + " " + Name(colour));
  }
  void Text(const vcl::Rect& r, const std::string& text, vcl::Colour colour) override {
    Add("text " + Where(r) + " '" + text + "' " + Name(colour));
  }
  void RaisedEdge(const vcl::Rect& r) override { Add("edge " + Where(r)); }
  void FocusRect(const vcl::Rect& r, vcl::Colour ink) override {
    Add("focus " + Where(r) + " " + Name(ink));
  }

  std::vector<std::string> calls;

 private:
  void Add(std::string call) { calls.push_back(std::move(call)); }
  static std::string Where(const vcl::Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
  }
  static std::string Name(vcl::Colour colour) {
    // Indexed by the value of the colour, so the names must stand in the order of vcl::Colour, and
    // a colour added there needs a name here.
    static const char* const names[] = {"window",    "window-text",    "face",     "face-text",
                                        "highlight", "highlight-text", "grid-line"};
    return names[static_cast<int>(colour)];
  }
};

// A grid small enough that every call it paints can be listed: 3 x 4 cells
// of 10 x 5 pixels, showing two rows besides the header.
struct SmallGrid : ::testing::Test {
  SmallGrid() {
    const std::string source = "TEST";
    const StreamContext context{source, nullptr};
    for (const auto& [name, value] : {std::pair{"ColCount", 3},
                                      {"RowCount", 4},
                                      {"DefaultColWidth", 10},
                                      {"DefaultRowHeight", 5}}) {
      PropertyDescription property{name, {}, 1};
      property.value.integer = value;
      grid.ReadProperty(property, context);
    }
    grid.SetClientHeight(kHeight);
    for (int row = 0; row < 4; ++row) {
      // The text tells where a cell is: '12' is column 1, row 2, and in the fixed column the text
      // is just the row number.
      for (int col = 0; col < 3; ++col) grid.SetCell(col, row, std::to_string(col * 10 + row));
    }
  }
  std::vector<std::string> Paint(bool focused) {
    // A fresh canvas for each painting, so the list holds the calls of that one alone.
    RecordingCanvas canvas;
    grid.Paint(canvas, 40, kHeight, focused);
    return canvas.calls;
  }
  // Each row takes 6 pixels with its line, so three of them fill the height exactly.
  static constexpr int kHeight = 18;  // the header and two rows
  TStringGrid grid{nullptr};
};

TEST_F(SmallGrid, PaintsHeadersRaisedTheSelectionHighlightedAndLinesInTheGaps) {
  // With two rows visible out of four, 2 is the furthest the grid can scroll.
  grid.SetTopRow(2);
  // Columns repeat every 11 pixels and rows every 6, so x = 11 is the first pixel of column 1, and
  // y = 7 is in the first row below the header, now row 2.
  grid.MouseDown(11, 7, false);  // cell (1, 2)
  grid.MouseDrag(23, 7);         // to (2, 2)
  // Comparing the whole list fixes the order as well: the background comes first, each cell's text
  // after its fill, and the lines last. Right and bottom edges are exclusive, so a cell 0-10 is
  // followed by its line at 10. Text is set in by 2 pixels on the left, top and right. Plain cells
  // have no fill of their own and rely on the background. The focus mark is on the cell where the
  // drag ended.
  const std::vector<std::string> expected = {
      "fill 0,0-40,18 window",
      // The header row stays on top.
      "fill 0,0-10,5 face",
      "edge 0,0-10,5",
      "text 2,2-8,5 '0' face-text",
      "fill 11,0-21,5 face",
      "edge 11,0-21,5",
      "text 13,2-19,5 '10' face-text",
      "fill 22,0-32,5 face",
      "edge 22,0-32,5",
      "text 24,2-30,5 '20' face-text",
      // Row 1 is scrolled away; row 2 comes next, selected but for its header.
      "fill 0,6-10,11 face",
      "edge 0,6-10,11",
      "text 2,8-8,11 '2' face-text",
      "fill 11,6-21,11 highlight",
      "text 13,8-19,11 '12' highlight-text",
      "fill 22,6-32,11 highlight",
      "text 24,8-30,11 '22' highlight-text",
      "focus 22,6-32,11 highlight-text",
      // Row 3, the last, ends where the client area does.
      "fill 0,12-10,17 face",
      "edge 0,12-10,17",
      "text 2,14-8,17 '3' face-text",
      "text 13,14-19,17 '13' window-text",
      "text 24,14-30,17 '23' window-text",
      // Lines after every column and every row that shows, as far as the
      // cells reach.
      "line 10,0-10,17 grid-line",
      "line 21,0-21,17 grid-line",
      "line 32,0-32,17 grid-line",
      "line 0,5-32,5 grid-line",
      "line 0,11-32,11 grid-line",
      "line 0,17-32,17 grid-line",
  };
  EXPECT_EQ(Paint(true), expected);
}

TEST_F(SmallGrid, MarksTheCurrentCellOnlyWhileTheGridHasTheFocus) {
  const auto focusMarks = [](const std::vector<std::string>& calls) {
    return std::count_if(calls.begin(), calls.end(),
                         [](const std::string& call) { return call.starts_with("focus"); });
  };
  // Nothing has been clicked: a new grid already has a current cell, and it is in view.
  EXPECT_EQ(focusMarks(Paint(true)), 1);
  EXPECT_EQ(focusMarks(Paint(false)), 0);
}

TEST_F(SmallGrid, PaintsNoRowBelowTheClientArea) {
  const std::vector<std::string> calls = Paint(false);
  // Row 2's header must be found, so that the count of zero below cannot come from a painting that
  // drew no rows.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "text 2,14-8,17 '2' face-text"), calls.end());
  // The opening quote in the pattern keeps '13' and '23' from matching; only the header of row 3
  // could.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& call) { return call.ends_with("'3' face-text"); }),
            0)
      << "row 3 would start at the bottom edge";
}

TEST_F(PortGrid, CellsOutsideTheGridReadEmptyAndRefuseWrites) {
  grid.SetCell(2, 255, "is free");
  EXPECT_EQ(grid.Cell(2, 255), "is free");
  // Column 3 and row 256 are each one past the last. Reading there gives an empty text, while
  // writing throws, so a misplaced write cannot go unnoticed.
  EXPECT_EQ(grid.Cell(3, 0), "");
  EXPECT_EQ(grid.Cell(0, 256), "");
  EXPECT_THROW(grid.SetCell(0, 256, "x"), EGridError);
  EXPECT_THROW(grid.SetCell(-1, 0, "x"), EGridError);
}

}  // namespace
