// The grid as a screen reader reads it through Active Accessibility: a table
// of rows of cells, each cell named by its text and described by its tip,
// with the cursor, the selection and the cells' text announced as they move
// and change.
#pragma once

#include <windows.h>

#include "vcl/grid_moves.h"

class TStringGrid;

namespace vcl::win32 {

class GridAccessible;

class Win32GridAccessibility {
 public:
  explicit Win32GridAccessibility(TStringGrid& grid) : grid_(grid) {}
  Win32GridAccessibility(const Win32GridAccessibility&) = delete;
  Win32GridAccessibility& operator=(const Win32GridAccessibility&) = delete;
  ~Win32GridAccessibility() { WindowGone(); }

  // The answer to WM_GETOBJECT: the table for the client area; 0 for what
  // the system answers itself (the frame, the scroll bar).
  LRESULT Answer(HWND window, WPARAM wParam, LPARAM lParam);
  // The grid changed: tells of a move of the cursor or the selection.
  void Changed(HWND window);
  // The grid took the focus: a reader goes on to its current cell.
  void Focused(HWND window);
  void CellTextChanged(HWND window, int col, int row);
  // What a reader still holds answers that the grid is gone.
  void WindowGone();

 private:
  TStringGrid& grid_;
  GridAccessible* table_ = nullptr;
  GridMoveWatch watch_;
};

}  // namespace vcl::win32
