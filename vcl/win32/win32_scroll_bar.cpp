#include "vcl/win32/win32_scroll_bar.h"

#include <algorithm>
#include <utility>

#include "vcl/grids.h"

namespace vcl::win32 {

namespace {

constexpr std::pair<int, GridScroll> kScrollRequests[] = {
    {SB_LINEUP, GridScroll::kLineUp}, {SB_LINEDOWN, GridScroll::kLineDown},
    {SB_PAGEUP, GridScroll::kPageUp}, {SB_PAGEDOWN, GridScroll::kPageDown},
    {SB_TOP, GridScroll::kTop},       {SB_BOTTOM, GridScroll::kBottom},
};

}  // namespace

void SyncScrollBar(HWND window, const TStringGrid& grid) {
  if ((GetWindowLongPtrA(window, GWL_STYLE) & WS_VSCROLL) == 0) return;
  // Positions run over the rows that can be at the top; Windows counts the
  // last position as nMax - nPage + 1, so the range ends a page further.
  const int page = std::max(1, grid.VisibleRowCount());
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = grid.FixedRows();
  info.nMax = grid.MaxTopRow() + page - 1;
  info.nPage = static_cast<UINT>(page);
  info.nPos = grid.TopRow();
  SetScrollInfo(window, SB_VERT, &info, TRUE);
}

void ScrollBarRequest(HWND window, TStringGrid& grid, int code) {
  if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) {
    // The 32-bit position: the message's own is 16 bits wide.
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_TRACKPOS;
    if (GetScrollInfo(window, SB_VERT, &info)) grid.SetTopRow(info.nTrackPos);
    return;
  }
  for (const auto& [native, request] : kScrollRequests) {
    if (native == code) grid.Scroll(request);
  }
}

}  // namespace vcl::win32
