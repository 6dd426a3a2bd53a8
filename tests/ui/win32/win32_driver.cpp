// The window tests' driver on the Win32 back end: real windows in process,
// handled through the messages a user's input would send.
#include <gtest/gtest.h>

#include "native_windows.h"
#include "vcl/wide_text_win.h"
#include "vcl/win32/win32_widgets.h"
#include "window_driver.h"

namespace gui_testing {

namespace {

// A point 20 pixels right and 10 down from the cell's top left corner, clear of the grid lines,
// packed as mouse messages carry it: x in the low word, y in the high one.
LPARAM InCell(const TStringGrid& grid, int col, int row) {
  return MAKELPARAM(grid.ColumnLeft(col) + 20, grid.RowTopNow(row) + 10);
}

// Comparing handles is enough here: the system's icons are shared, so LoadIconA gives the same
// handle each time within one process.
BoxIcon IconOf(HICON icon) {
  if (icon == nullptr) return BoxIcon::kNone;
  if (icon == LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_HAND))) return BoxIcon::kError;
  return BoxIcon::kOther;
}

// COLORREF holds blue in its high byte, red in its low one.
std::uint32_t ToRgb(COLORREF colour) {
  // For example 0x00112233 has red 0x33, green 0x22 and blue 0x11, and comes out as 0x332211.
  return (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
}

// Holds one step at a time: a second WhenTheLoopRuns before the timer fires replaces the first
// step.
std::function<void()> gLoopStep;

void CALLBACK RunLoopStep(HWND, UINT, UINT_PTR timer, DWORD) {
  // A timer repeats until it is killed. It goes before the step runs, since a step that opens a
  // modal box would let that box's loop fire it again.
  KillTimer(nullptr, timer);
  // Moved to a local first, so that the step may itself call WhenTheLoopRuns without overwriting
  // the function that is running.
  const std::function<void()> step = std::move(gLoopStep);
  if (step) step();
}

}  // namespace

std::vector<SeenBox> DismissBoxesDuring(const std::function<void()>& action) {
  std::vector<SeenBox> seen;
  for (const NativeBox& box : DismissNativeBoxesDuring(action)) {
    seen.push_back({box.text, box.caption, IconOf(box.icon), box.buttons});
  }
  return seen;
}

// The timer has no window, so whichever message loop this thread runs next dispatches it, a modal
// box's included. RunLoopStep then takes the step from gLoopStep, which must be set before the
// timer starts.
void WhenTheLoopRuns(std::function<void()> step) {
  gLoopStep = std::move(step);
  SetTimer(nullptr, 0, 20, &RunLoopStep);
}

void HandlePending() { Pump(); }

Bounds BoundsOf(const TControl& control) { return BoundsInParent(Handle(control)); }

std::string TextOf(const TControl& control) { return WindowText(Handle(control)); }

void ShowActive(TForm& form) {
  form.Window().Show();
  SetForegroundWindow(Handle(form));
  Pump();
}

// Width and height are those of the outer window, frame and caption included; its position and its
// place in the stack stay.
void Resize(TForm& form, int width, int height) {
  SetWindowPos(Handle(form), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
}

// Posted, as the close box does, so that the loop handles it in its turn.
void Close(TForm& form) { PostMessageA(Handle(form), WM_CLOSE, 0, 0); }

// Sent, not posted: it returns only once the click has been handled, so a box opened by the click
// must be dismissed from within, as DismissBoxesDuring does for its action.
void Press(const TButton& button) { SendMessageA(Handle(button), BM_CLICK, 0, 0); }

void Focus(const TControl& control) { SetFocus(Handle(control)); }

// Posts the key to the focused window, then empties the queue as the application's loop would. A
// failed ASSERT leaves only this function; the calling test goes on.
void TypeKey(const TForm& form, Key key) {
  const HWND focus = GetFocus();
  ASSERT_NE(focus, nullptr) << "nothing has the focus";
  const HWND window = Handle(form);
  ASSERT_TRUE(IsChild(window, focus)) << "the focus is in another window";
  WPARAM code = VK_RETURN;
  bool ctrl = false;
  bool shift = false;
  switch (key) {
    case Key::kSpace:
      code = VK_SPACE;
      break;
    case Key::kEnter:
      code = VK_RETURN;
      break;
    case Key::kF5:
      code = VK_F5;
      break;
    case Key::kCtrlC:
      code = 'C';
      ctrl = true;
      break;
    case Key::kCtrlA:
      code = 'A';
      ctrl = true;
      break;
    case Key::kCtrlDown:
      code = VK_DOWN;
      ctrl = true;
      break;
    case Key::kCtrlUp:
      code = VK_UP;
      ctrl = true;
      break;
    case Key::kShiftCtrlDown:
      code = VK_DOWN;
      ctrl = true;
      shift = true;
      break;
  }
  // A posted key leaves the keyboard's state alone: Ctrl and Shift are held
  // down in it while the key is handled, as the user's hand would.
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  const BYTE control = keys[VK_CONTROL];
  const BYTE shifted = keys[VK_SHIFT];
  if (ctrl || shift) {
    // The high bit of a key's byte means that it is down.
    if (ctrl) keys[VK_CONTROL] = 0x80;
    if (shift) keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
  }
  PostMessageW(focus, WM_KEYDOWN, code, 1);
  PostMessageW(focus, WM_KEYUP, code, static_cast<LPARAM>(0xC0000001));  // released, was down
  // Handled as the application's loop handles them: the form's short cuts,
  // then the dialog manager.
  auto& formWindow = dynamic_cast<vcl::win32::Win32FormWindow&>(form.Window());
  MSG message{};
  // Takes all that is queued for the thread, not just the two key messages, so what the key set
  // off by posting is handled too before Ctrl and Shift are put back.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (formWindow.PreTranslate(message)) continue;
    if (IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (ctrl || shift) {
    // Only these two entries were changed, so putting them back restores the state read above.
    keys[VK_CONTROL] = control;
    keys[VK_SHIFT] = shifted;
    SetKeyboardState(keys);
  }
}

// Only a label with a tip gives text; other controls give an empty string. The text is what the
// tooltip holds for its tool, whether or not it is showing.
std::string TipOverControl(const TControl& control) {
  const auto* label = dynamic_cast<const vcl::win32::Win32Label*>(control.Native());
  if (label == nullptr || label->Tip() == nullptr) return {};
  wchar_t text[512] = {};
  TOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  // The tooltip finds a tool by this pair: the parent's window and, as id, the label's own handle.
  // Both must match what the tool was registered with.
  tool.hwnd = GetParent(label->Handle());
  tool.uId = reinterpret_cast<UINT_PTR>(label->Handle());
  tool.lpszText = text;
  SendMessageW(label->Tip(), TTM_GETTEXTW, 512, reinterpret_cast<LPARAM>(&tool));
  return vcl::Utf8FromWide(text);
}

::testing::AssertionResult RunLoopUntil(const std::function<bool()>& done,
                                        const std::function<std::string()>& seen) {
  const ULONGLONG giveUp = GetTickCount64() + kLoopPatienceMs;
  // The condition is tested before the clock, so one that already holds succeeds at once, and one
  // met during the last wait still counts.
  while (!done()) {
    if (GetTickCount64() > giveUp) return NeverCame(seen);
    // Wakes for a message or after 20 ms, whichever is first, so a condition that changes without
    // any message is still noticed.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    Pump();
  }
  return ::testing::AssertionSuccess();
}

std::string ClipboardText() {
  if (!OpenClipboard(nullptr)) return "(the clipboard could not be opened)";
  std::string text;
  // The handle stays the clipboard's: it is unlocked after reading but not freed, and the text is
  // copied out before the clipboard is closed.
  if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = vcl::Utf8FromWide(wide);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  // Windows' line ends, read back as the window tests write them.
  std::string lines;
  // Drops a carriage return only when a line feed follows: "a\r\nb" becomes "a\nb", while a lone
  // one is kept.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  return lines;
}

void SetClipboardText(const std::string& text) { vcl::TheWidgetSet().SetClipboardText(text); }

// The move comes first, to tell the grid which cell the pointer is over; the text is then asked
// for directly, without waiting for the tip to show.
std::string TipOverCell(const TStringGrid& grid, int col, int row) {
  const HWND window = Handle(grid);
  SendMessageA(window, WM_MOUSEMOVE, 0, InCell(grid, col, row));
  return TipText(window, TipOf(window));
}

void ClickCell(const TStringGrid& grid, int col, int row, bool shift) {
  const HWND window = Handle(grid);
  const WPARAM held = shift ? MK_SHIFT : 0;
  // The flags tell what is held after the event, so the left button is in the press but not in the
  // release. Shift travels in the message alone; the keyboard's state is not touched.
  SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON | held, InCell(grid, col, row));
  SendMessageA(window, WM_LBUTTONUP, held, InCell(grid, col, row));
}

// Tries the usual ways into a cell editor: a double click, keys, then typed characters. They are
// sent straight to the grid, so no dialog manager takes Enter on the way. HasEditor tells
// afterwards whether one opened.
void TryToEdit(const TStringGrid& grid, int col, int row) {
  const HWND window = Handle(grid);
  SendMessageA(window, WM_LBUTTONDBLCLK, MK_LBUTTON, InCell(grid, col, row));
  SendMessageA(window, WM_LBUTTONUP, 0, InCell(grid, col, row));
  for (const WPARAM key :
       {WPARAM{'X'}, WPARAM{VK_F2}, WPARAM{VK_RETURN}, WPARAM{VK_DELETE}, WPARAM{VK_BACK}}) {
    SendMessageA(window, WM_KEYDOWN, key, 0);
  }
  for (const char typed : std::string("typed")) SendMessageA(window, WM_CHAR, typed, 0);
}

// Any child window of the grid counts as an editor.
bool HasEditor(const TStringGrid& grid) { return GetWindow(Handle(grid), GW_CHILD) != nullptr; }

void ScrollToEnd(const TStringGrid& grid) { SendMessageA(Handle(grid), WM_VSCROLL, SB_BOTTOM, 0); }

// The turn goes in the high word, as a signed 16-bit number: 120 is one notch away from the user,
// -120 one towards them.
void TurnWheel(const TStringGrid& grid, int delta) {
  SendMessageA(Handle(grid), WM_MOUSEWHEEL, MAKEWPARAM(0, delta), 0);
}

int ScrollBarPosition(const TStringGrid& grid) {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_POS;
  GetScrollInfo(Handle(grid), SB_VERT, &info);
  return info.nPos;
}

// Has the grid draw itself into a bitmap, so the answer does not depend on what covers the window.
// The point is in client coordinates and must lie inside the client area, which is all the bitmap
// holds.
std::uint32_t ColourAt(const TStringGrid& grid, int x, int y) {
  const HWND window = Handle(grid);
  RECT client{};
  GetClientRect(window, &client);
  const HDC screen = GetDC(nullptr);
  const HDC dc = CreateCompatibleDC(screen);
  // Made to match the screen: a bitmap compatible with the new memory context would be monochrome.
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
  ReleaseDC(nullptr, screen);
  const HGDIOBJ previous = SelectObject(dc, bitmap);
  SendMessageA(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  const COLORREF shown = GetPixel(dc, x, y);
  // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
  // first.
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return ToRgb(shown);
}

// Only the colours that tests compare are mapped; another one fails the test, so a new comparison
// needs its case here.
std::uint32_t SchemeColour(vcl::Colour colour) {
  switch (colour) {
    case vcl::Colour::kWindow:
      return ToRgb(GetSysColor(COLOR_WINDOW));
    case vcl::Colour::kButtonFace:
      return ToRgb(GetSysColor(COLOR_BTNFACE));
    default:
      ADD_FAILURE() << "no test asked for this colour before";
      return 0;
  }
}

// Copied from the window's own device context, which holds what the window
// painted last; nothing asks it to paint.
std::set<std::uint32_t> ShownColoursOfCell(const TStringGrid& grid, int col, int row) {
  const HWND window = Handle(grid);
  const vcl::Rect cell = grid.CellRect(col, row);
  const int width = cell.right - cell.left;
  const int height = cell.bottom - cell.top;
  const HDC shown = GetDC(window);
  const HDC dc = CreateCompatibleDC(shown);
  const HBITMAP bitmap = CreateCompatibleBitmap(shown, width, height);
  const HGDIOBJ previous = SelectObject(dc, bitmap);
  BitBlt(dc, 0, 0, width, height, shown, cell.left, cell.top, SRCCOPY);
  ReleaseDC(window, shown);
  std::set<std::uint32_t> colours;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) colours.insert(ToRgb(GetPixel(dc, x, y)));
  }
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return colours;
}

// The cursor the window sets as the pointer moves over its grid.
bool ShowsBusyCursor(const TForm& form) {
  const HWND grid = Handle(*form.Component<TStringGrid>("StringGrid1"));
  // The cursor is put back after the question, so one call does not colour the next. The system's
  // cursors are shared, which lets the handles be compared.
  const HCURSOR before = GetCursor();
  SendMessageW(grid, WM_SETCURSOR, reinterpret_cast<WPARAM>(grid),
               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  const HCURSOR shown = GetCursor();
  SetCursor(before);
  return shown == LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_APPSTARTING));
}

}  // namespace gui_testing
