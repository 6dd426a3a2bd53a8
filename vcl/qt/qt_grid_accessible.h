// The grid as a screen reader reads it: a table whose cells are named by
// their text and described by their hints, announced as the cursor, the
// selection and the cells' text change.
#pragma once

#include "vcl/grid_moves.h"
#include "vcl/grids.h"

class QAccessibleEvent;

namespace vcl::qt {

class QtGrid;

// Makes every QtGrid answer accessibility queries as a table; idempotent.
void InstallGridAccessibility();

// Where the grid's announcements go: to Qt's accessibility, which hands
// them to a reader's bridge while one listens. A test listens in a bridge's
// place; returns the one it replaces, nullptr for Qt's own.
using Announcements = void (*)(QAccessibleEvent* event);
Announcements SetAnnouncements(Announcements listener);

// Tells a reader of the moves and changes of one grid.
class GridAnnouncer {
 public:
  explicit GridAnnouncer(QtGrid& widget) : widget_(widget) {}
  // The grid changed in some way: says where the cursor or selection went.
  void Changed();
  // The grid took the focus: the reader goes on to its current cell.
  void Focused();
  void CellTextChanged(int col, int row);

 private:
  QtGrid& widget_;
  GridMoveWatch watch_;
};

}  // namespace vcl::qt
