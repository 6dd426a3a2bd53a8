// <commctrl.h> builds on <windows.h>.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include "vcl/win32/win32_cell_tip.h"

#include "vcl/grids.h"
#include "vcl/wide_text_win.h"

namespace vcl::win32 {

namespace {

// Any maximum width lets a tip break its lines at the hint's newlines.
constexpr LPARAM kTipWidth = 600;

TOOLINFOA TipTool(HWND grid) {
  TOOLINFOA tool{};
  // The size that comctl32 5.8, the version a program without a manifest
  // gets, still accepts.
  tool.cbSize = TTTOOLINFOA_V2_SIZE;
  tool.hwnd = grid;
  tool.uId = 1;
  return tool;
}

}  // namespace

void Win32CellTip::Create(HWND gridWindow) {
  gridWindow_ = gridWindow;
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_BAR_CLASSES;
  InitCommonControlsEx(&controls);
  tip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                         WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, gridWindow, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
  if (tip_ == nullptr) return;
  // The text is asked for each time the tip is about to show, so a hint
  // follows whatever the grid's owner has learnt since.
  TOOLINFOA tool = TipTool(gridWindow_);
  tool.uFlags = TTF_SUBCLASS;
  tool.lpszText = LPSTR_TEXTCALLBACKA;
  SendMessageA(tip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageA(tip_, TTM_SETMAXTIPWIDTH, 0, kTipWidth);
}

void Win32CellTip::Destroy() {
  if (tip_ != nullptr && IsWindow(tip_)) DestroyWindow(tip_);
  tip_ = nullptr;
}

void Win32CellTip::GridChanged() {
  if (tip_ == nullptr || grid_.TopRow() == topRow_) return;
  // Another row now lies under the pointer: its tip is no longer the one shown.
  topRow_ = grid_.TopRow();
  SendMessageA(tip_, TTM_POP, 0, 0);
}

void Win32CellTip::PointerAt(int x, int y) {
  pointer_ = {x, y};
  int col = -1;
  int row = -1;
  if (!grid_.CellAt(x, y, col, row)) col = row = -1;
  if (tip_ == nullptr || (col == col_ && row == row_)) return;
  col_ = col;
  row_ = row;
  // The tool is the cell under the pointer: leaving it takes the tip down,
  // and resting on the next cell brings up that cell's own.
  TOOLINFOA tool = TipTool(gridWindow_);
  if (col >= 0) {
    const Rect cell = grid_.CellRect(col, row);
    tool.rect = {cell.left, cell.top, cell.right, cell.bottom};
  }
  SendMessageA(tip_, TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&tool));
}

std::string Win32CellTip::HintAtPointer() const {
  int col = -1;
  int row = -1;
  if (!grid_.CellAt(pointer_.x, pointer_.y, col, row)) return {};
  return grid_.CellTip(col, row);
}

bool Win32CellTip::Notify(const NMHDR& header, LPARAM lParam) {
  if (tip_ == nullptr || header.hwndFrom != tip_) return false;
  // An empty text keeps the tip from showing.
  // The hint is UTF-8. The grid's window is Unicode, so the tip asks in
  // UTF-16; in the ANSI code page only if some system's tip does not.
  if (header.code == TTN_GETDISPINFOA) {
    const std::wstring wide = vcl::WideFromUtf8(HintAtPointer());
    const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    hint_.assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), hint_.data(), length,
                        nullptr, nullptr);
    reinterpret_cast<NMTTDISPINFOA*>(lParam)->lpszText = hint_.data();
    return true;
  }
  if (header.code == TTN_GETDISPINFOW) {
    wideHint_ = vcl::WideFromUtf8(HintAtPointer());
    reinterpret_cast<NMTTDISPINFOW*>(lParam)->lpszText = wideHint_.data();
    return true;
  }
  return false;
}

}  // namespace vcl::win32
