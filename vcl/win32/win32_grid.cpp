/*
 * Gives the shared TStringGrid a native child window and translates between the two. The
 * constructor registers the window class, creates the window and has the form adopt it; from then
 * on Message turns painting, sizing, scrolling, mouse and keyboard messages into calls on the
 * grid, which holds the cells, the selection and the scroll position. Invalidate is the way back:
 * it brings the scroll bar, the picture and the tip into line with the grid. The font belongs to
 * the form and is only borrowed here.
 */
#include <windows.h>
#include <windowsx.h>

#include "vcl/forms.h"
#include "vcl/grids.h"
#include "vcl/wide_text_win.h"
#include "vcl/win32/win32_canvas.h"
#include "vcl/win32/win32_scroll_bar.h"
#include "vcl/win32/win32_widgets.h"

namespace vcl::win32 {

namespace {

// Unicode, as the form's: its tip then asks for its text in UTF-16.
constexpr wchar_t kGridClass[] = L"QuillmereStringGrid";

constexpr GridKeyCode kKeys[] = {
    {VK_LEFT, GridKey::kLeft}, {VK_RIGHT, GridKey::kRight},  {VK_UP, GridKey::kUp},
    {VK_DOWN, GridKey::kDown}, {VK_PRIOR, GridKey::kPageUp}, {VK_NEXT, GridKey::kPageDown},
    {VK_HOME, GridKey::kHome}, {VK_END, GridKey::kEnd},
};

// GetKeyState sets the high bit of its SHORT for a key that is down, so the value is negative. It
// tells the state as of the message being handled, not of this instant.
bool KeyHeld(int key) { return GetKeyState(key) < 0; }

}  // namespace

void Win32Grid::Register() {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  if (GetClassInfoExW(instance, kGridClass, &existing)) return;

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  // CS_DBLCLKS: a double click must arrive, if only to be taken as a click.
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = &WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.lpszClassName = kGridClass;
  RegisterClassExW(&windowClass);
}

void Win32Grid::Unregister() { UnregisterClassW(kGridClass, GetModuleHandleA(nullptr)); }

Win32Grid::Win32Grid(Win32FormWindow& parent, TStringGrid& grid)
    : parent_(parent), grid_(grid), tip_(grid) {
  Register();
  DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  // Only rows scroll: the shared grid has no column offset to scroll by.
  if (grid.ScrollBars() == ssVertical || grid.ScrollBars() == ssBoth) style |= WS_VSCROLL;
  grid.SetPixelsPerInch(parent.Dpi());
  // The returned handle is not needed: WindowProc stores it in hwnd_ at WM_NCCREATE, before this
  // call returns. The last argument must be cast to Win32OwnClassWindow*, because WindowProc reads
  // the untyped pointer back as exactly that type.
  CreateWindowExW(WS_EX_CLIENTEDGE, kGridClass, L"", style, parent.Scale(grid.Left()),
                  parent.Scale(grid.Top()), parent.Scale(grid.Width()), parent.Scale(grid.Height()),
                  parent.Handle(),
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(parent.NextControlId())),
                  GetModuleHandleA(nullptr), static_cast<Win32OwnClassWindow*>(this));
  if (hwnd_ == nullptr) throw EComponentError("Error creating a grid");
  parent.Adopt(hwnd_, grid.TabOrder());
  // ChangeDpi sends every child the new font before it runs these callbacks, so font_ is already
  // current here. Invalidate is called as well because a move without a change of size brings no
  // WM_SIZE.
  parent.OnRescale(hwnd_, [this] {
    grid_.SetPixelsPerInch(parent_.Dpi());
    SetBounds(grid_.Left(), grid_.Top(), grid_.Width(), grid_.Height());
    Invalidate();
  });
  tip_.Create(hwnd_);
  Invalidate();
}

// Destroying the window still sends messages to this object, so it must happen here, while the
// members and the overrides of this class exist.
Win32Grid::~Win32Grid() { DestroyHandle(); }

void Win32Grid::SetBounds(int left, int top, int width, int height) {
  if (hwnd_ == nullptr) return;
  SetWindowPos(hwnd_, nullptr, parent_.Scale(left), parent_.Scale(top), parent_.Scale(width),
               parent_.Scale(height), SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Grid::Invalidate() {
  if (hwnd_ == nullptr) return;
  SyncScrollBar(hwnd_, grid_);
  InvalidateRect(hwnd_, nullptr, FALSE);
  tip_.GridChanged();
}

// Measured as the canvas draws a cell's text: in the grid's font, as UTF-16.
int Win32Grid::TextWidth(const std::string& text) const {
  if (hwnd_ == nullptr) return 0;
  const HDC dc = GetDC(hwnd_);
  const HGDIOBJ previous = SelectObject(dc, font_ != nullptr ? font_ : GetStockObject(SYSTEM_FONT));
  const std::wstring wide = vcl::WideFromUtf8(text);
  SIZE size{};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  SelectObject(dc, previous);
  ReleaseDC(hwnd_, dc);
  return size.cx;
}

void Win32Grid::Paint(HDC dc, const RECT& client) const {
  Win32Canvas canvas(dc, font_);
  grid_.Paint(canvas, client.right, client.bottom, GetFocus() == hwnd_);
}

// WindowProc has already cleared hwnd_ by now, hence the handle as an argument. Forget also drops
// the rescale callback, which captures this object.
void Win32Grid::WindowGone(HWND hwnd) { parent_.Forget(hwnd); }

LRESULT Win32Grid::Message(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      PaintBuffered(hwnd_, [this](HDC dc, const RECT& client) { Paint(dc, client); });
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
      // Keeps the dialog manager from using the arrows to move between controls; Tab still leaves
      // the grid.
      return DLGC_WANTARROWS;
    case WM_VSCROLL:
      ScrollBarRequest(hwnd_, grid_, LOWORD(wParam));
      return 0;
    case WM_MOUSEWHEEL:
      grid_.MouseWheel(GET_WHEEL_DELTA_WPARAM(wParam));
      return 0;
    case WM_LBUTTONDOWN:
    // Cells are never edited, so a double click is only a click.
    case WM_LBUTTONDBLCLK:
      SetFocus(hwnd_);
      SetCapture(hwnd_);
      // With the mouse captured, a drag goes on outside the window, where coordinates may be
      // negative. GET_X_LPARAM keeps the sign: LOWORD would turn -5 into 65531.
      grid_.MouseDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), (wParam & MK_SHIFT) != 0);
      return 0;
    case WM_NOTIFY:
      if (tip_.Notify(*reinterpret_cast<const NMHDR*>(lParam), lParam)) return 0;
      break;
    case WM_MOUSEMOVE:
      tip_.PointerAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      if (GetCapture() == hwnd_ && (wParam & MK_LBUTTON) != 0) {
        grid_.MouseDrag(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      }
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd_) ReleaseCapture();
      return 0;
    case WM_KEYDOWN:
      // Letter keys arrive as their capital's code, with or without Shift. Alt is ruled out
      // because AltGr reports itself as Ctrl and Alt together.
      if (wParam == 'C' && KeyHeld(VK_CONTROL) && !KeyHeld(VK_MENU)) {
        grid_.CopyToClipboard();
        return 0;
      }
      if (wParam == 'A' && KeyHeld(VK_CONTROL) && !KeyHeld(VK_MENU)) {
        grid_.KeyDown(GridKey::kSelectAll, {});
        return 0;
      }
      if (const auto key = GridKeyFor(kKeys, static_cast<int>(wParam))) {
        grid_.KeyDown(*key, {KeyHeld(VK_SHIFT), KeyHeld(VK_CONTROL)});
        return 0;
      }
      break;
    case WM_DESTROY:
      tip_.Destroy();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

}  // namespace vcl::win32
