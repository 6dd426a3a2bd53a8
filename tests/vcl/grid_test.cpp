// The grid's shared logic, without any native widget behind it.
#include <gtest/gtest.h>

#include "vcl/grids.h"

namespace {

// The main window's grid: 3 x 256, cells 90 x 25, one-pixel lines.
struct PortGrid : ::testing::Test {
  PortGrid() {
    const std::string source = "TEST";
    const StreamContext context{source, nullptr};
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
  EXPECT_EQ(grid.VisibleRowCount(), 7);  // (229 - 26) / 26
  grid.SetTopRow(100);
  EXPECT_EQ(grid.TopRow(), 100);
  EXPECT_EQ(grid.RowTopNow(0), 0);
  EXPECT_EQ(grid.RowTopNow(100), 26);
  int col = -1, row = -1;
  ASSERT_TRUE(grid.CellAt(5, 5, col, row));
  EXPECT_EQ(row, 0);
  ASSERT_TRUE(grid.CellAt(95, 30, col, row));
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 100);

  grid.SetTopRow(10'000);
  EXPECT_EQ(grid.TopRow(), 256 - 7) << "the last row ends at the bottom";
  grid.SetTopRow(-5);
  EXPECT_EQ(grid.TopRow(), 1);
}

TEST_F(PortGrid, SelectsSingleCellsAndRangesButNeverFixedCells) {
  EXPECT_EQ(grid.Selection(), (TGridRect{1, 1, 1, 1}));

  grid.MouseDown(2 * 91 + 5, 3 * 26 + 5, false);  // cell (2, 3)
  EXPECT_EQ(grid.Selection(), (TGridRect{2, 3, 2, 3}));
  grid.MouseDown(91 + 5, 26 + 5, true);  // shift-click (1, 1)
  EXPECT_EQ(grid.Selection(), (TGridRect{1, 1, 2, 3}));

  grid.MouseDown(5, 5, false);           // the header corner
  grid.MouseDown(5, 3 * 26 + 5, false);  // the fixed first column
  EXPECT_EQ(grid.Selection(), (TGridRect{1, 1, 2, 3})) << "fixed cells are headers";

  grid.MouseDown(91 + 5, 26 + 5, false);
  grid.MouseDrag(5, 2 * 26 + 5);  // dragged into the fixed column: stops at column 1
  EXPECT_EQ(grid.Selection(), (TGridRect{1, 1, 1, 2}));
}

TEST_F(PortGrid, KeyboardMovesTheCurrentCellAndScrollsItIntoView) {
  grid.KeyDown(GridKey::kLastRow, false);
  EXPECT_EQ(grid.Row(), 255);
  EXPECT_EQ(grid.TopRow(), 249);
  grid.KeyDown(GridKey::kPageUp, true);
  EXPECT_EQ(grid.Selection(), (TGridRect{1, 248, 1, 255}));
  grid.KeyDown(GridKey::kFirstRow, false);
  grid.KeyDown(GridKey::kLeft, false);
  grid.KeyDown(GridKey::kUp, false);
  EXPECT_EQ(grid.Col(), 1) << "never onto a fixed cell";
  EXPECT_EQ(grid.Row(), 1);
  EXPECT_EQ(grid.TopRow(), 1);
  grid.KeyDown(GridKey::kEnd, false);
  grid.KeyDown(GridKey::kRight, false);
  EXPECT_EQ(grid.Col(), 2);
}

TEST_F(PortGrid, CellsOutsideTheGridReadEmptyAndRefuseWrites) {
  grid.SetCell(2, 255, "is free");
  EXPECT_EQ(grid.Cell(2, 255), "is free");
  EXPECT_EQ(grid.Cell(3, 0), "");
  EXPECT_EQ(grid.Cell(0, 256), "");
  EXPECT_THROW(grid.SetCell(0, 256, "x"), EGridError);
  EXPECT_THROW(grid.SetCell(-1, 0, "x"), EGridError);
  EXPECT_FALSE(grid.Editable());
}

}  // namespace
