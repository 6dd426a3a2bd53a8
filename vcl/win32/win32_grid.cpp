// <commctrl.h> builds on <windows.h>.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <windowsx.h>

#include <algorithm>

#include "vcl/forms.h"
#include "vcl/grids.h"
#include "vcl/win32/win32_widgets.h"

namespace vcl::win32 {

namespace {

constexpr char kGridClass[] = "QuillmereStringGrid";
constexpr int kTextInset = 2;  // where a grid cell's text starts
constexpr int kWheelRows = 3;

// Grid lines sit between the face of the header cells and their shadow.
COLORREF LineColour() {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  return RGB((GetRValue(face) + GetRValue(shadow)) / 2, (GetGValue(face) + GetGValue(shadow)) / 2,
             (GetBValue(face) + GetBValue(shadow)) / 2);
}

bool KeyHeld(int key) { return GetKeyState(key) < 0; }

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

void Win32Grid::Register() {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  if (GetClassInfoExA(instance, kGridClass, &existing)) return;

  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  // CS_DBLCLKS: a double click must arrive, if only to be taken as a click.
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = &WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.lpszClassName = kGridClass;
  RegisterClassExA(&windowClass);

  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_BAR_CLASSES;  // the tooltip
  InitCommonControlsEx(&controls);
}

void Win32Grid::Unregister() { UnregisterClassA(kGridClass, GetModuleHandleA(nullptr)); }

Win32Grid::Win32Grid(Win32FormWindow& parent, TStringGrid& grid) : parent_(parent), grid_(grid) {
  Register();
  DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  // Only rows scroll: the shared grid has no column offset to scroll by.
  if (grid.ScrollBars() == ssVertical || grid.ScrollBars() == ssBoth) style |= WS_VSCROLL;
  CreateWindowExA(WS_EX_CLIENTEDGE, kGridClass, "", style, grid.Left(), grid.Top(), grid.Width(),
                  grid.Height(), parent.Handle(),
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(parent.NextControlId())),
                  GetModuleHandleA(nullptr), this);
  if (hwnd_ == nullptr) throw EComponentError("Error creating a grid");
  parent.Adopt(hwnd_, grid.TabOrder());
  CreateTip();
  Invalidate();
}

Win32Grid::~Win32Grid() { DestroyHandle(); }

void Win32Grid::SetBounds(int left, int top, int width, int height) {
  if (hwnd_ == nullptr) return;
  SetWindowPos(hwnd_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Grid::Invalidate() {
  if (hwnd_ == nullptr) return;
  SyncScrollBar();
  InvalidateRect(hwnd_, nullptr, FALSE);
  if (tip_ != nullptr && grid_.TopRow() != tipTopRow_) {
    // Another row now lies under the pointer: its tip is no longer the one shown.
    tipTopRow_ = grid_.TopRow();
    SendMessageA(tip_, TTM_POP, 0, 0);
  }
}

void Win32Grid::CreateTip() {
  tip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                         WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, GetModuleHandleA(nullptr),
                         nullptr);
  if (tip_ == nullptr) return;  // a grid without tips still works
  // The text is asked for each time the tip is about to show, so a hint
  // follows whatever the grid's owner has learnt since.
  TOOLINFOA tool = TipTool(hwnd_);
  tool.uFlags = TTF_SUBCLASS;
  tool.lpszText = LPSTR_TEXTCALLBACKA;
  SendMessageA(tip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageA(tip_, TTM_SETMAXTIPWIDTH, 0, kTipWidth);
}

void Win32Grid::Hover(int x, int y) {
  pointer_ = {x, y};
  int col = -1;
  int row = -1;
  if (!grid_.CellAt(x, y, col, row)) col = row = -1;
  if (tip_ == nullptr || (col == tipCol_ && row == tipRow_)) return;
  tipCol_ = col;
  tipRow_ = row;
  // The tool is the cell under the pointer: leaving it takes the tip down,
  // and resting on the next cell brings up that cell's own.
  TOOLINFOA tool = TipTool(hwnd_);
  if (col >= 0) {
    tool.rect = {grid_.ColumnLeft(col), grid_.RowTopNow(row),
                 grid_.ColumnLeft(col) + grid_.DefaultColWidth(),
                 grid_.RowTopNow(row) + grid_.DefaultRowHeight()};
  }
  SendMessageA(tip_, TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&tool));
}

std::string Win32Grid::HintAtPointer() const {
  int col = -1;
  int row = -1;
  if (!grid_.CellAt(pointer_.x, pointer_.y, col, row)) return {};
  return grid_.CellHint(col, row);
}

bool Win32Grid::Notify(const NMHDR& header, LPARAM lParam) {
  if (tip_ == nullptr || header.hwndFrom != tip_) return false;
  // An empty text keeps the tip from showing.
  if (header.code == TTN_GETDISPINFOA) {
    hint_ = HintAtPointer();
    reinterpret_cast<NMTTDISPINFOA*>(lParam)->lpszText = hint_.data();
    return true;
  }
  if (header.code == TTN_GETDISPINFOW) {
    hint_ = HintAtPointer();
    const int length =
        MultiByteToWideChar(CP_ACP, 0, hint_.data(), static_cast<int>(hint_.size()), nullptr, 0);
    wideHint_.assign(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, hint_.data(), static_cast<int>(hint_.size()), wideHint_.data(),
                        length);
    reinterpret_cast<NMTTDISPINFOW*>(lParam)->lpszText = wideHint_.data();
    return true;
  }
  return false;
}

void Win32Grid::SyncScrollBar() {
  if ((GetWindowLongPtrA(hwnd_, GWL_STYLE) & WS_VSCROLL) == 0) return;
  // Positions run over the rows that can be at the top; Windows counts the
  // last position as nMax - nPage + 1, so the range ends a page further.
  const int page = std::max(1, grid_.VisibleRowCount());
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = grid_.FixedRows();
  info.nMax = grid_.MaxTopRow() + page - 1;
  info.nPage = static_cast<UINT>(page);
  info.nPos = grid_.TopRow();
  SetScrollInfo(hwnd_, SB_VERT, &info, TRUE);
}

void Win32Grid::Scroll(int code) {
  const int page = std::max(1, grid_.VisibleRowCount());
  int top = grid_.TopRow();
  switch (code) {
    case SB_LINEUP:
      --top;
      break;
    case SB_LINEDOWN:
      ++top;
      break;
    case SB_PAGEUP:
      top -= page;
      break;
    case SB_PAGEDOWN:
      top += page;
      break;
    case SB_TOP:
      top = grid_.FixedRows();
      break;
    case SB_BOTTOM:
      top = grid_.MaxTopRow();
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      // The 32-bit position: the message's own is 16 bits wide.
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_TRACKPOS;
      if (!GetScrollInfo(hwnd_, SB_VERT, &info)) return;
      top = info.nTrackPos;
      break;
    }
    default:
      return;
  }
  grid_.SetTopRow(top);
}

bool Win32Grid::Key(WPARAM key) {
  const bool extend = KeyHeld(VK_SHIFT);
  const bool control = KeyHeld(VK_CONTROL);
  switch (key) {
    case VK_LEFT:
      grid_.KeyDown(GridKey::kLeft, extend);
      return true;
    case VK_RIGHT:
      grid_.KeyDown(GridKey::kRight, extend);
      return true;
    case VK_UP:
      grid_.KeyDown(GridKey::kUp, extend);
      return true;
    case VK_DOWN:
      grid_.KeyDown(GridKey::kDown, extend);
      return true;
    case VK_PRIOR:
      grid_.KeyDown(GridKey::kPageUp, extend);
      return true;
    case VK_NEXT:
      grid_.KeyDown(GridKey::kPageDown, extend);
      return true;
    case VK_HOME:
      grid_.KeyDown(control ? GridKey::kFirstRow : GridKey::kHome, extend);
      return true;
    case VK_END:
      grid_.KeyDown(control ? GridKey::kLastRow : GridKey::kEnd, extend);
      return true;
    default:
      return false;
  }
}

void Win32Grid::PaintBuffered() {
  PAINTSTRUCT paint{};
  const HDC screen = BeginPaint(hwnd_, &paint);
  RECT client{};
  GetClientRect(hwnd_, &client);
  // Drawn off screen and copied in one go, so that scrolling does not flicker.
  const HDC buffer = CreateCompatibleDC(screen);
  const HBITMAP bitmap =
      CreateCompatibleBitmap(screen, std::max(1L, client.right), std::max(1L, client.bottom));
  if (buffer != nullptr && bitmap != nullptr) {
    const HGDIOBJ previous = SelectObject(buffer, bitmap);
    Paint(buffer, client);
    BitBlt(screen, 0, 0, client.right, client.bottom, buffer, 0, 0, SRCCOPY);
    SelectObject(buffer, previous);
  } else {
    Paint(screen, client);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (buffer != nullptr) DeleteDC(buffer);
  EndPaint(hwnd_, &paint);
}

void Win32Grid::Paint(HDC dc, const RECT& client) const {
  FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  const HGDIOBJ previousFont =
      SelectObject(dc, font_ != nullptr ? font_ : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);

  const int line = grid_.GridLineWidth();
  const int width = grid_.DefaultColWidth();
  const int height = grid_.DefaultRowHeight();
  const bool focused = GetFocus() == hwnd_;

  for (int row = 0; row < grid_.RowCount(); ++row) {
    if (row >= grid_.FixedRows() && row < grid_.TopRow()) continue;
    const int top = grid_.RowTopNow(row);
    if (top >= client.bottom) break;
    for (int col = 0; col < grid_.ColCount(); ++col) {
      RECT cell{grid_.ColumnLeft(col), top, grid_.ColumnLeft(col) + width, top + height};
      const bool fixed = row < grid_.FixedRows() || col < grid_.FixedCols();
      const bool selected = !fixed && grid_.Selection().Contains(col, row);
      COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
      if (fixed) {
        FillRect(dc, &cell, GetSysColorBrush(COLOR_BTNFACE));
        // A raised edge marks header cells.
        DrawEdge(dc, &cell, BDR_RAISEDINNER, BF_RECT);
        text = GetSysColor(COLOR_BTNTEXT);
      } else if (selected) {
        FillRect(dc, &cell, GetSysColorBrush(COLOR_HIGHLIGHT));
        text = GetSysColor(COLOR_HIGHLIGHTTEXT);
      }
      SetTextColor(dc, text);
      const std::string& content = grid_.Cell(col, row);
      RECT textArea{cell.left + kTextInset, cell.top + kTextInset, cell.right - kTextInset,
                    cell.bottom};
      // DT_NOPREFIX: a device name may hold an ampersand, shown as it is.
      DrawTextA(dc, content.c_str(), static_cast<int>(content.size()), &textArea,
                DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
      if (focused && !fixed && col == grid_.Col() && row == grid_.Row()) {
        DrawFocusRect(dc, &cell);
      }
    }
  }

  // Grid lines sit in the one-pixel gaps after every column and row.
  const HPEN pen = CreatePen(PS_SOLID, 1, LineColour());
  const HGDIOBJ previousPen = SelectObject(dc, pen);
  const int right = grid_.ColumnsExtent() - line;
  const int bottom = std::min<int>(client.bottom, grid_.RowsExtent()) - line;
  for (int col = 1; col <= grid_.ColCount(); ++col) {
    const int x = grid_.ColumnLeft(col) - line;
    MoveToEx(dc, x, 0, nullptr);
    LineTo(dc, x, bottom + 1);
  }
  for (int row = 0; row < grid_.RowCount(); ++row) {
    if (row >= grid_.FixedRows() && row < grid_.TopRow()) continue;
    const int y = grid_.RowTopNow(row) + height;
    if (y > bottom) break;
    MoveToEx(dc, 0, y, nullptr);
    LineTo(dc, right + 1, y);
  }
  SelectObject(dc, previousPen);
  DeleteObject(pen);
  SelectObject(dc, previousFont);
}

LRESULT CALLBACK Win32Grid::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<Win32Grid*>(reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Grid*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  return self->Message(message, wParam, lParam);
}

LRESULT Win32Grid::Message(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      PaintBuffered();
      return 0;
    case WM_PRINTCLIENT: {
      RECT client{};
      GetClientRect(hwnd_, &client);
      Paint(reinterpret_cast<HDC>(wParam), client);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // painting covers every pixel
    case WM_SIZE:
      grid_.SetClientHeight(HIWORD(lParam));
      Invalidate();
      return 0;
    case WM_SETFONT:
      font_ = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam) != 0) InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(hwnd_, nullptr, FALSE);  // the focus rectangle comes or goes
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_VSCROLL:
      Scroll(LOWORD(wParam));
      return 0;
    case WM_MOUSEWHEEL: {
      wheelRemainder_ += GET_WHEEL_DELTA_WPARAM(wParam);
      const int notches = wheelRemainder_ / WHEEL_DELTA;
      wheelRemainder_ -= notches * WHEEL_DELTA;
      if (notches != 0) grid_.SetTopRow(grid_.TopRow() - notches * kWheelRows);
      return 0;
    }
    case WM_LBUTTONDOWN:
    // Cells are never edited, so a double click is only a click.
    case WM_LBUTTONDBLCLK:
      SetFocus(hwnd_);
      SetCapture(hwnd_);
      grid_.MouseDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), (wParam & MK_SHIFT) != 0);
      return 0;
    case WM_NOTIFY:
      if (Notify(*reinterpret_cast<const NMHDR*>(lParam), lParam)) return 0;
      break;
    case WM_MOUSEMOVE:
      Hover(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      if (GetCapture() == hwnd_ && (wParam & MK_LBUTTON) != 0) {
        grid_.MouseDrag(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      }
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd_) ReleaseCapture();
      return 0;
    case WM_KEYDOWN:
      if (Key(wParam)) return 0;
      break;
    case WM_DESTROY:
      // The tip belongs to the form's window, which may outlive the grid's.
      if (tip_ != nullptr && IsWindow(tip_)) DestroyWindow(tip_);
      tip_ = nullptr;
      return 0;
    case WM_NCDESTROY: {
      const HWND hwnd = hwnd_;
      hwnd_ = nullptr;
      parent_.Forget(hwnd);
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    default:
      break;
  }
  return DefWindowProcA(hwnd_, message, wParam, lParam);
}

}  // namespace vcl::win32
