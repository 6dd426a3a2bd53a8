#include <algorithm>

#include "vcl/forms.h"
#include "vcl/wide_text_win.h"
#include "vcl/win32/win32_widgets.h"

namespace vcl::win32 {

namespace {

// A Unicode window class, as every window of ours is: text reaches it as
// UTF-16, whatever the ANSI code page lacks.
constexpr wchar_t kFormClass[] = L"QuillmereForm";

struct NamedValue {
  const char* name;
  int value;
};

constexpr NamedValue kCharsets[] = {
    {"DEFAULT_CHARSET", DEFAULT_CHARSET},       {"ANSI_CHARSET", ANSI_CHARSET},
    {"SYMBOL_CHARSET", SYMBOL_CHARSET},         {"OEM_CHARSET", OEM_CHARSET},
    {"EASTEUROPE_CHARSET", EASTEUROPE_CHARSET}, {"RUSSIAN_CHARSET", RUSSIAN_CHARSET},
    {"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET},
};

// The system colours a form may be painted in; any other falls back to the
// button face, which is what every form is designed on.
constexpr NamedValue kFormColours[] = {
    {"clBtnFace", COLOR_BTNFACE},
    {"clWindow", COLOR_WINDOW},
    {"clAppWorkSpace", COLOR_APPWORKSPACE},
};

template <std::size_t N>
int Lookup(const NamedValue (&table)[N], const std::string& name, int fallback) {
  for (const NamedValue& entry : table) {
    if (name == entry.name) return entry.value;
  }
  return fallback;
}

HFONT CreateFormFont(const TFont& font, int dpi) {
  const auto has = [&font](const char* style) {
    return std::find(font.Style.begin(), font.Style.end(), style) != font.Style.end();
  };
  // A negative height is the character height in pixels, a positive one the
  // cell height: the same convention as the description's, so it passes as is,
  // grown with the window's DPI.
  return CreateFontW(MulDiv(font.Height, dpi, 96), 0, 0, 0, has("fsBold") ? FW_BOLD : FW_NORMAL,
                     has("fsItalic"), has("fsUnderline"), has("fsStrikeOut"),
                     static_cast<BYTE>(Lookup(kCharsets, font.Charset, DEFAULT_CHARSET)),
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, vcl::WideFromUtf8(font.Name).c_str());
}

}  // namespace

void Win32Peer::DestroyHandle() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

LRESULT CALLBACK Win32OwnClassWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32OwnClassWindow*>(
        reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32OwnClassWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message != WM_NCDESTROY) return self->Message(message, wParam, lParam);
  self->hwnd_ = nullptr;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  self->WindowGone(hwnd);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Win32FormWindow::Register() {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  if (GetClassInfoExW(instance, kFormClass, &existing)) return;

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &WindowProc;
  windowClass.hInstance = instance;
  // Absent from a program built without the resource script: the system's
  // own icon is used then.
  windowClass.hIcon = LoadIconW(instance, L"MAINICON");
  windowClass.hIconSm = static_cast<HICON>(
      LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                 GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR | LR_SHARED));
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  windowClass.lpszClassName = kFormClass;
  RegisterClassExW(&windowClass);
}

bool Win32FormWindow::PreTranslate(const MSG& message) {
  if (hwnd_ == nullptr || message.message != WM_KEYDOWN || message.wParam != VK_F5) return false;
  if (message.hwnd != hwnd_ && !IsChild(hwnd_, message.hwnd)) return false;
  const bool modified =
      (GetKeyState(VK_CONTROL) | GetKeyState(VK_SHIFT) | GetKeyState(VK_MENU)) < 0;
  return !modified && form_.ShortCut(FormKey::kF5);
}

void Win32FormWindow::Unregister() { UnregisterClassW(kFormClass, GetModuleHandleA(nullptr)); }

Win32FormWindow::Win32FormWindow(TForm& form)
    : form_(form), colour_(Lookup(kFormColours, form.Color(), COLOR_BTNFACE)) {
  Register();
  // Windows sizes a window by its outer edges, as the layout is designed.
  CreateWindowExW(0, kFormClass, vcl::WideFromUtf8(form.Caption()).c_str(),
                  WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, form.Left(), form.Top(), form.Width(),
                  form.Height(), nullptr, nullptr, GetModuleHandleA(nullptr),
                  static_cast<Win32OwnClassWindow*>(this));
  if (hwnd_ == nullptr) {
    throw EComponentError("Error creating window for form '" + form.Name() + "'");
  }
  // Only a window knows the DPI of the monitor it is on; until then the
  // design's own is the best guess.
  if (const UINT dpi = GetDpiForWindow(hwnd_); dpi != 0) dpi_ = static_cast<int>(dpi);
  font_ = CreateFormFont(form.Font(), dpi_);
  if (dpi_ != 96) SetBounds(form.Left(), form.Top(), form.Width(), form.Height());
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  if (const HICON big = LoadIconW(instance, L"MAINICON")) {
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  }
  if (const auto smallIcon = static_cast<HICON>(
          LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                     GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR | LR_SHARED))) {
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
  }
}

Win32FormWindow::~Win32FormWindow() {
  DestroyHandle();
  if (font_ != nullptr) DeleteObject(font_);
}

// A form's place is on the screen, in the screen's own pixels; only its size
// is designed.
void Win32FormWindow::SetBounds(int left, int top, int width, int height) {
  if (hwnd_ == nullptr) return;
  SetWindowPos(hwnd_, nullptr, left, top, Scale(width), Scale(height),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

int Win32FormWindow::DesignedClientWidth() const {
  const int outer = Scale(form_.Width());
  if (hwnd_ == nullptr) return outer;
  RECT window{};
  RECT client{};
  // A minimized window has no client area to measure the frame by.
  if (!IsIconic(hwnd_) && GetWindowRect(hwnd_, &window) && GetClientRect(hwnd_, &client) &&
      client.right > 0) {
    return outer - ((window.right - window.left) - client.right);
  }
  RECT frame{};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_EXSTYLE)),
                           static_cast<UINT>(dpi_));
  return outer - (frame.right - frame.left);
}

void Win32FormWindow::ChangeDpi(int dpi, const RECT& suggested) {
  if (dpi <= 0) return;
  dpi_ = dpi;
  const HFONT previous = font_;
  font_ = CreateFormFont(form_.Font(), dpi_);
  for (const auto& [child, rescale] : rescalers_) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  for (const auto& [child, rescale] : rescalers_) rescale();
  if (previous != nullptr) DeleteObject(previous);
  // Windows suggests where the window goes so that it stays under the
  // pointer when it is dragged across.
  SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void Win32FormWindow::OnRescale(HWND child, std::function<void()> rescale) {
  rescalers_.emplace_back(child, std::move(rescale));
}

void Win32FormWindow::OnClientResize(HWND child, std::function<void()> resized) {
  resizeHandlers_.emplace_back(child, std::move(resized));
}

void Win32FormWindow::SetCaption(const std::string& caption) {
  if (hwnd_ != nullptr) SetWindowTextW(hwnd_, vcl::WideFromUtf8(caption).c_str());
}

void Win32FormWindow::Show() {
  if (hwnd_ == nullptr) return;
  const TPosition position = form_.Position();
  if (position == poScreenCenter || position == poDesktopCenter) {
    RECT area{};
    if (position == poScreenCenter) {
      // The whole primary screen, task bar included, as the design platform
      // centres a form.
      area.right = GetSystemMetrics(SM_CXSCREEN);
      area.bottom = GetSystemMetrics(SM_CYSCREEN);
    } else {
      area.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
      area.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
      area.right = area.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
      area.bottom = area.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    }
    RECT outer{};
    GetWindowRect(hwnd_, &outer);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    SetWindowPos(hwnd_, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
}

bool Win32FormWindow::IsShown() const { return hwnd_ != nullptr && IsWindowVisible(hwnd_); }

void Win32FormWindow::Adopt(HWND child, int tabOrder) {
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  if (tabOrder < 0) return;
  // The dialog manager tabs through children in Z order, so the Z order of
  // the tab stops follows their TabOrder, whatever order they were made in.
  const auto place =
      std::upper_bound(tabStops_.begin(), tabStops_.end(), tabOrder,
                       [](int order, const auto& stop) { return order < stop.first; });
  tabStops_.insert(place, {tabOrder, child});
  HWND after = HWND_TOP;
  for (const auto& [order, stop] : tabStops_) {
    SetWindowPos(stop, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = stop;
  }
}

void Win32FormWindow::Forget(HWND child) {
  std::erase_if(tabStops_, [child](const auto& stop) { return stop.second == child; });
  std::erase_if(rescalers_, [child](const auto& entry) { return entry.first == child; });
  std::erase_if(resizeHandlers_, [child](const auto& entry) { return entry.first == child; });
  if (lastFocus_ == child) lastFocus_ = nullptr;
}

LRESULT Win32FormWindow::Message(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const auto child = reinterpret_cast<HWND>(lParam);
      if (child != nullptr && IsChild(hwnd_, child)) {
        return SendMessageW(child, kReflectedCommand, wParam, lParam);
      }
      break;
    }
    case WM_CTLCOLORSTATIC: {
      // Labels show the form through them.
      const auto dc = reinterpret_cast<HDC>(wParam);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(colour_));
    }
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(hwnd_, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(colour_));
      return 1;
    }
    case WM_ACTIVATE:
      // Focus comes back where it was when the user returns to the window,
      // from another program or from a message box.
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus != nullptr && IsChild(hwnd_, focus)) lastFocus_ = focus;
      }
      break;
    case WM_SETFOCUS: {
      HWND target = lastFocus_ != nullptr && IsChild(hwnd_, lastFocus_)
                        ? lastFocus_
                        : GetNextDlgTabItem(hwnd_, nullptr, FALSE);
      if (target != nullptr) SetFocus(target);
      return 0;
    }
    case WM_SETCURSOR:
      // A child asks its parent first, so this covers the controls too.
      if (busy_ && LOWORD(lParam) == HTCLIENT) {
        ::SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_APPSTARTING)));
        return TRUE;
      }
      break;
    case WM_SIZE:
      for (const auto& [child, resized] : resizeHandlers_) resized();
      break;
    case WM_DPICHANGED:
      ChangeDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_CLOSE:
      // The main form's window goes and takes the loop with it; any other
      // form is only hidden, ready to be shown again.
      if (main_) {
        DestroyWindow(hwnd_);
      } else {
        ShowWindow(hwnd_, SW_HIDE);
      }
      return 0;
    case WM_DESTROY:
      if (main_) PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

}  // namespace vcl::win32
