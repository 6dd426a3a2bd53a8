// The Win32 back end's factory: the one place that creates its native pieces.
#include <objbase.h>
#include <windows.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "vcl/wide_text_win.h"
#include "vcl/widget_set.h"
#include "vcl/win32/win32_widgets.h"

namespace vcl::win32 {

namespace {

Win32FormWindow& AsFormWindow(NativeWindow& window) {
  return dynamic_cast<Win32FormWindow&>(window);
}

// The hook that centres the message box this thread is about to show; gone
// once it has, so that a box the user has moved stays where it was put.
thread_local HHOOK gCentringHook = nullptr;

// Windows centres a message box on the work area, as it sets the box up
// (WM_INITDIALOG); a notice is centred on the whole screen, task bar
// included, as the window is. It is moved once that set-up is done, before
// it shows.
LRESULT CALLBACK CentreBox(int code, WPARAM wParam, LPARAM lParam) {
  const HHOOK hook = gCentringHook;
  const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && call->message == WM_INITDIALOG) {
    RECT outer{};
    GetWindowRect(call->hwnd, &outer);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    SetWindowPos(call->hwnd, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    UnhookWindowsHookEx(hook);
    gCentringHook = nullptr;
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

// A message-only window that runs the calls other threads queue. A message
// posted to a window, unlike one posted to the thread, is dispatched by every
// loop on the thread, a message box's included, and wakes GetMessage. It
// also owns the clipboard while it is ours: a clipboard without an owner
// takes no data.
constexpr wchar_t kQueueClass[] = L"QuillmereQueue";
constexpr UINT kRunQueued = WM_APP + 2;

class CallQueue {
 public:
  void Create() {
    if (window_ != nullptr) return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kQueueClass;
    RegisterClassExW(&windowClass);
    const HWND window = CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleA(nullptr), nullptr);
    std::lock_guard lock(mutex_);
    window_ = window;
  }

  // Calls still queued are dropped with the window: nothing is left to run them.
  void Destroy() {
    HWND window = nullptr;
    {
      std::lock_guard lock(mutex_);
      std::swap(window, window_);
      calls_.clear();
    }
    if (window != nullptr) DestroyWindow(window);
    UnregisterClassW(kQueueClass, GetModuleHandleA(nullptr));
  }

  HWND Window() {
    std::lock_guard lock(mutex_);
    return window_;
  }

  void Add(std::function<void()> call) {
    std::lock_guard lock(mutex_);
    if (window_ == nullptr) return;
    calls_.push_back(std::move(call));
    PostMessageW(window_, kRunQueued, 0, 0);
  }

 private:
  // One message for each call, each running the oldest: a call that runs a
  // loop of its own (shows a box) leaves the rest to the messages after it.
  void RunOne() {
    std::function<void()> call;
    {
      std::lock_guard lock(mutex_);
      if (calls_.empty()) return;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    call();
  }

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  std::mutex mutex_;
  HWND window_ = nullptr;
  std::deque<std::function<void()>> calls_;
};

CallQueue gCallQueue;

LRESULT CALLBACK CallQueue::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kRunQueued) return DefWindowProcW(hwnd, message, wParam, lParam);
  gCallQueue.RunOne();
  return 0;
}

// Clipboard text is UTF-16 with CRLF line ends, ended by a NUL.
std::wstring ClipboardForm(const std::string& text) {
  std::string crlf;
  for (const char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return vcl::WideFromUtf8(crlf);
}

// The cursor shows over the window the pointer is on now, as that window
// asks for it, without waiting for the pointer to move.
void RefreshCursor() {
  POINT at{};
  if (!GetCursorPos(&at)) return;
  const HWND under = WindowFromPoint(at);
  if (under == nullptr || GetWindowThreadProcessId(under, nullptr) != GetCurrentThreadId()) return;
  const auto hit = static_cast<WORD>(SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)));
  SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(hit, WM_MOUSEMOVE));
}

class Win32WidgetSet final
    : public WidgetSetOf<Win32FormWindow, Win32Label, Win32Button, Win32Grid> {
 public:
  void Initialize() override {
    // A screen reader reaches the grid's accessible object through COM,
    // which marshals it only from a thread in an apartment.
    comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    Win32FormWindow::Register();
    Win32Grid::Register();
    gCallQueue.Create();
  }

  // Refused by Windows while a window of the class still exists, which then
  // keeps its class until the process ends.
  void Shutdown() override {
    gCallQueue.Destroy();
    Win32Grid::Unregister();
    Win32FormWindow::Unregister();
    if (comStarted_) CoUninitialize();
    comStarted_ = false;
  }

  void ShowMessageBox(const std::string& caption, const std::string& text,
                      MessageKind kind) override {
    // Owned by the window the user is working in, which it disables while it
    // is up. With no such window (start-up, before the main window shows) it
    // is task modal instead: every window of ours waits.
    const HWND owner = GetActiveWindow();
    UINT flags = MB_OK | MB_SETFOREGROUND | (owner != nullptr ? MB_APPLMODAL : MB_TASKMODAL);
    if (kind == MessageKind::kError) flags |= MB_ICONERROR;
    // A box shown while another is up (from a timer in its loop) has a hook of
    // its own; the outer one's has gone by then.
    const HHOOK outer = gCentringHook;
    gCentringHook = SetWindowsHookExW(WH_CALLWNDPROCRET, &CentreBox, nullptr, GetCurrentThreadId());
    MessageBoxW(owner, vcl::WideFromUtf8(text).c_str(), vcl::WideFromUtf8(caption).c_str(), flags);
    if (gCentringHook != nullptr) UnhookWindowsHookEx(gCentringHook);
    gCentringHook = outer;
  }

  void RunMessageLoop(NativeWindow& mainWindow) override {
    Win32FormWindow& window = AsFormWindow(mainWindow);
    const HWND handle = window.Handle();
    if (handle == nullptr) return;  // closed before it was ever run
    window.SetMain(true);
    window.Show();
    mainHandle_ = handle;
    mainWindow_ = &window;
    MSG message{};
    // WM_QUIT comes from the main window's WM_DESTROY.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(message);
    mainHandle_ = nullptr;
    mainWindow_ = nullptr;
  }

  void Queue(std::function<void()> call) override { gCallQueue.Add(std::move(call)); }

  void SetClipboardText(const std::string& text) override {
    const std::wstring wide = ClipboardForm(text);
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr) return;
    if (void* data = GlobalLock(memory)) {
      std::memcpy(data, wide.c_str(), bytes);
      GlobalUnlock(memory);
    }
    // Another program may hold the clipboard for a moment: the copy is lost
    // then, as it is in any program, rather than the window waiting.
    if (!OpenClipboard(gCallQueue.Window())) {
      GlobalFree(memory);
      return;
    }
    EmptyClipboard();
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    CloseClipboard();
  }

  void SetCursor(Cursor cursor) override {
    Win32FormWindow::SetBusy(cursor == Cursor::kBusy);
    RefreshCursor();
  }

  std::string ExecutablePath() const override {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD size = static_cast<DWORD>(path.size());
      const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
      if (length == 0) return {};
      // A full buffer may hold a cut path: try again with more room.
      if (length < size) {
        path.resize(length);
        return vcl::Utf8FromWide(path);
      }
      path.resize(path.size() * 2);
    }
  }

  std::optional<std::string> LoadResourceText(const std::string& name) const override {
    const HRSRC found = FindResourceA(nullptr, name.c_str(), MAKEINTRESOURCEA(10));  // RT_RCDATA
    if (found == nullptr) return std::nullopt;
    const HGLOBAL loaded = LoadResource(nullptr, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) return std::nullopt;
    // Raw bytes with no terminator: the resource's size says where they end.
    return std::string(static_cast<const char*>(data), SizeofResource(nullptr, found));
  }

 private:
  void Dispatch(MSG& message) const {
    const bool mainUp = mainHandle_ != nullptr && IsWindow(mainHandle_);
    // The window's own keys (F5) come before its focused control's.
    if (mainUp && mainWindow_->PreTranslate(message)) return;
    // The dialog manager gives the window Tab and Shift+Tab between its
    // controls, as in a dialog box.
    if (mainUp && IsDialogMessageW(mainHandle_, &message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  HWND mainHandle_ = nullptr;
  Win32FormWindow* mainWindow_ = nullptr;
  bool comStarted_ = false;
};

}  // namespace

}  // namespace vcl::win32

vcl::WidgetSet& vcl::TheWidgetSet() { return Instance<win32::Win32WidgetSet>(); }
