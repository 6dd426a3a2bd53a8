// What moved in a grid since it was last looked at: the current cell and the
// selection. What reads a grid aloud tells each move once, however many
// repaints it takes, and says nothing of a scroll or a repaint alone.
#pragma once

#include "vcl/grids.h"

struct GridMoves {
  bool cursor = false;
  bool selection = false;
};

class GridMoveWatch {
 public:
  GridMoves Look(const TStringGrid& grid) {
    const GridMoves moves{grid.Col() != col_ || grid.Row() != row_,
                          !(grid.Selection() == selection_) || grid.RowsSelected() != rows_};
    col_ = grid.Col();
    row_ = grid.Row();
    selection_ = grid.Selection();
    rows_ = grid.RowsSelected();
    return moves;
  }

 private:
  int col_ = -1;
  int row_ = -1;
  TGridRect selection_{-1, -1, -1, -1};
  bool rows_ = false;
};

// A reader is told of one cell selected as that cell, of more as a change
// within the grid.
inline bool OneCellSelected(const TStringGrid& grid) {
  const TGridRect& s = grid.Selection();
  return !grid.RowsSelected() && s.Left == s.Right && s.Top == s.Bottom;
}

// A reader reads a whole-row selection as the row's cells, the fixed column's
// among them.
inline bool CellSelected(const TStringGrid& grid, int col, int row) {
  const TGridRect& selection = grid.Selection();
  if (grid.RowsSelected()) return row >= selection.Top && row <= selection.Bottom;
  return selection.Contains(col, row);
}
