// <commctrl.h> builds on <windows.h>.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <algorithm>

#include "vcl/forms.h"
#include "vcl/stdctrls.h"
#include "vcl/wide_text_win.h"
#include "vcl/win32/win32_handles.h"
#include "vcl/win32/win32_widgets.h"

namespace vcl::win32 {

Win32SubclassedControl::Win32SubclassedControl(Win32FormWindow& parent, const char* className,
                                               DWORD style, const std::string& text, int tabOrder)
    : parent_(parent) {
  hwnd_ = CreateWindowExW(0, vcl::WideFromUtf8(className).c_str(), vcl::WideFromUtf8(text).c_str(),
                          WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent.Handle(),
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(parent.NextControlId())),
                          GetModuleHandleA(nullptr), nullptr);
  if (hwnd_ == nullptr) throw EComponentError(std::string("Error creating a ") + className);
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  original_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
  parent.Adopt(hwnd_, tabOrder);
}

Win32SubclassedControl::~Win32SubclassedControl() = default;

bool Win32SubclassedControl::Message(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

LRESULT CALLBACK Win32SubclassedControl::SubclassProc(HWND hwnd, UINT message, WPARAM wParam,
                                                      LPARAM lParam) {
  auto* self = reinterpret_cast<Win32SubclassedControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  const WNDPROC original = self->original_;
  if (message == WM_NCDESTROY) {
    // The window is going, with or without its peer: unhook, so that the
    // peer is not reached through it again.
    self->hwnd_ = nullptr;
    self->parent_.Forget(hwnd);
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    return CallWindowProcW(original, hwnd, message, wParam, lParam);
  }
  LRESULT result = 0;
  if (self->Message(message, wParam, lParam, result)) return result;
  return CallWindowProcW(original, hwnd, message, wParam, lParam);
}

// --- label ---

// No word wrap: a label is one line, as it is measured.
Win32Label::Win32Label(Win32FormWindow& parent, TLabel& label)
    // SS_NOTIFY: a static control is otherwise transparent to the pointer,
    // and its tip would never hear it rest there.
    : Win32SubclassedControl(parent, "STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_NOTIFY,
                             label.Caption(), -1),
      label_(label) {
  parent.OnRescale(hwnd_, [this] {
    if (label_.AutoSize()) {
      FitText(label_.Caption());
    } else {
      SetBounds(label_.Left(), label_.Top(), label_.Width(), label_.Height());
    }
  });
  parent.OnClientResize(hwnd_, [this] {
    if (label_.AutoSize()) FitText(label_.Caption());
  });
  if (label.AutoSize()) FitText(label.Caption());
  SetHint(label.Hint());
}

// The tip is made with the first hint and kept: a hint made empty leaves a
// tool with no text, which shows nothing.
void Win32Label::SetHint(const std::string& hint) {
  if (hwnd_ == nullptr) return;
  hint_ = vcl::WideFromUtf8(hint);
  TOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = parent_.Handle();
  tool.uId = reinterpret_cast<UINT_PTR>(hwnd_);
  tool.lpszText = hint_.data();
  if (tip_ == nullptr) {
    if (hint.empty()) return;
    tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                           WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, parent_.Handle(), nullptr,
                           GetModuleHandleA(nullptr), nullptr);
    if (tip_ == nullptr) return;
    SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    return;
  }
  SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// The label's own bounds follow its text, so that what the program reads back
// is what is shown, in the design's units like every other bound.
void Win32Label::FitText(const std::string& text) {
  const TLabel::Placement placed = Placed(text);
  label_.SetBounds(label_.Left(), label_.Top(), parent_.Unscale(placed.width),
                   parent_.Unscale(placed.height));
}

Win32Label::~Win32Label() {
  if (tip_ != nullptr && IsWindow(tip_)) DestroyWindow(tip_);
  DestroyHandle();
}

void Win32Label::SetBounds(int left, int top, int width, int height) {
  if (hwnd_ == nullptr) return;
  if (label_.AutoSize()) {
    const TLabel::Placement placed = Placed(label_.Caption());
    // The control reads its style each time it paints.
    const LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    const LONG_PTR wanted = (style & ~LONG_PTR{SS_TYPEMASK}) |
                            (placed.wrapped ? LONG_PTR{SS_LEFT} : LONG_PTR{SS_LEFTNOWORDWRAP});
    if (wanted != style) {
      SetWindowLongPtrW(hwnd_, GWL_STYLE, wanted);
      InvalidateRect(hwnd_, nullptr, TRUE);
    }
    SetWindowPos(hwnd_, nullptr, placed.left, placed.top, placed.width, placed.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  SetWindowPos(hwnd_, nullptr, parent_.Scale(left), parent_.Scale(top), parent_.Scale(width),
               parent_.Scale(height), SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Label::SetCaption(const std::string& caption) {
  if (hwnd_ == nullptr) return;
  SetWindowTextW(hwnd_, vcl::WideFromUtf8(caption).c_str());
  if (label_.AutoSize()) FitText(caption);
}

// A label that sizes itself near the window's right edge would be cut there;
// it gives way to the left rather, and breaks into lines when even that is
// not enough.
TLabel::Placement Win32Label::Placed(const std::string& text) const {
  const SIZE oneLine = TextExtent(text);
  return label_.Place(
      {oneLine.cx, oneLine.cy}, parent_.DesignedClientWidth(),
      [&](int room) {
        const SIZE wrapped = WrappedExtent(text, room);
        return TLabel::Extent{wrapped.cx, wrapped.cy};
      },
      [this](int designed) { return parent_.Scale(designed); });
}

SIZE Win32Label::WrappedExtent(const std::string& text, int room) const {
  RECT box{0, 0, room, 0};
  const HDC dc = GetDC(hwnd_);
  if (dc == nullptr) return {0, 0};
  const auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0));
  const HGDIOBJ previous = SelectObject(dc, font != nullptr ? font : GetStockObject(SYSTEM_FONT));
  const std::wstring wide = vcl::WideFromUtf8(text);
  // The flags a static control of style SS_LEFT | SS_NOPREFIX draws with.
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &box,
            DT_CALCRECT | DT_LEFT | DT_EXPANDTABS | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, previous);
  ReleaseDC(hwnd_, dc);
  return {box.right - box.left, box.bottom - box.top};
}

SIZE Win32Label::TextExtent(const std::string& text) const {
  SIZE extent{0, 0};
  const HDC dc = GetDC(hwnd_);
  if (dc == nullptr) return extent;
  const auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0));
  const HGDIOBJ previous = SelectObject(dc, font != nullptr ? font : GetStockObject(SYSTEM_FONT));
  const std::wstring wide = vcl::WideFromUtf8(text);
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
  // An empty label is still a line high.
  TEXTMETRICW metrics{};
  if (GetTextMetricsW(dc, &metrics)) extent.cy = metrics.tmHeight;
  SelectObject(dc, previous);
  ReleaseDC(hwnd_, dc);
  return extent;
}

// --- button ---

Win32Button::Win32Button(Win32FormWindow& parent, TButton& button)
    : Win32SubclassedControl(parent, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, button.Caption(),
                             button.TabOrder()),
      button_(button) {
  parent.OnRescale(hwnd_, [this] {
    SetBounds(button_.Left(), button_.Top(), button_.Width(), button_.Height());
  });
}

Win32Button::~Win32Button() { DestroyHandle(); }

void Win32Button::SetBounds(int left, int top, int width, int height) {
  if (hwnd_ == nullptr) return;
  SetWindowPos(hwnd_, nullptr, parent_.Scale(left), parent_.Scale(top), parent_.Scale(width),
               parent_.Scale(height), SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Button::SetCaption(const std::string& caption) {
  if (hwnd_ != nullptr) SetWindowTextW(hwnd_, vcl::WideFromUtf8(caption).c_str());
}

bool Win32Button::Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_GETDLGCODE: {
      // Enter presses the focused button. The dialog manager would only do
      // that for a default button in a dialog box, so the button asks for
      // the key itself.
      const auto* key = reinterpret_cast<const MSG*>(lParam);
      if (key == nullptr || key->message != WM_KEYDOWN || key->wParam != VK_RETURN) return false;
      result = DLGC_WANTMESSAGE | DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      return true;
    }
    case WM_KEYDOWN:
      if (wParam != VK_RETURN) return false;
      button_.Click();
      result = 0;
      return true;
    case kReflectedCommand:
      if (HIWORD(wParam) != BN_CLICKED) return false;
      button_.Click();
      result = 0;
      return true;
    default:
      return false;
  }
}

HWND HandleOf(const TControl& control) {
  const auto* peer = dynamic_cast<const Win32Peer*>(control.Native());
  return peer == nullptr ? nullptr : peer->Handle();
}

}  // namespace vcl::win32
