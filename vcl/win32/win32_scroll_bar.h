// The grid's vertical scroll bar: it shows the rows that can be at the top,
// and what it is asked to do goes to the grid.
#pragma once

#include <windows.h>

class TStringGrid;

namespace vcl::win32 {

void SyncScrollBar(HWND window, const TStringGrid& grid);
// A WM_VSCROLL request, by its code.
void ScrollBarRequest(HWND window, TStringGrid& grid, int code);

}  // namespace vcl::win32
