// The grid as a screen reader reads it: a table whose cells are named by
// their text and described by their hints, announced as the cursor, the
// selection and the cells' text change.
#pragma once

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

// Remembers where the cursor and the selection were when last told, so that
// only a move is announced, once however many repaints it takes.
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
  int col_ = -1;
  int row_ = -1;
  TGridRect selection_{-1, -1, -1, -1};
  bool rows_ = false;
};

}  // namespace vcl::qt
