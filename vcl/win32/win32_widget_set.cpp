// The Win32 back end's factory: the one place that creates its native pieces.
#include <windows.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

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

// A message-only window of the loop's thread: what other threads queue for
// it is posted here, as a step it owns until it runs, and it owns the
// clipboard while it is ours (a clipboard without an owner takes no data).
constexpr wchar_t kQueueClass[] = L"QuillmereQueue";
constexpr UINT kRunStep = WM_APP + 2;

LRESULT CALLBACK QueueProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kRunStep) return DefWindowProcW(hwnd, message, wParam, lParam);
  const std::unique_ptr<std::function<void()>> step(
      reinterpret_cast<std::function<void()>*>(lParam));
  (*step)();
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

class Win32WidgetSet final
    : public WidgetSetOf<Win32FormWindow, Win32Label, Win32Button, Win32Grid> {
 public:
  void Initialize() override {
    Win32FormWindow::Register();
    Win32Grid::Register();
    if (queue_ != nullptr) return;
    WNDCLASSEXW queueClass{};
    queueClass.cbSize = sizeof queueClass;
    queueClass.lpfnWndProc = &QueueProc;
    queueClass.hInstance = GetModuleHandleA(nullptr);
    queueClass.lpszClassName = kQueueClass;
    RegisterClassExW(&queueClass);
    queue_ = CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
  }

  // Refused by Windows while a window of the class still exists, which then
  // keeps its class until the process ends.
  void Shutdown() override {
    if (queue_ != nullptr) {
      // What never ran is dropped, not leaked.
      MSG waiting{};
      while (PeekMessageW(&waiting, queue_, kRunStep, kRunStep, PM_REMOVE)) {
        delete reinterpret_cast<std::function<void()>*>(waiting.lParam);
      }
      DestroyWindow(queue_);
      queue_ = nullptr;
      UnregisterClassW(kQueueClass, GetModuleHandleA(nullptr));
    }
    Win32Grid::Unregister();
    Win32FormWindow::Unregister();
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
    MSG message{};
    // WM_QUIT comes from the main window's WM_DESTROY.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      // The dialog manager gives the window Tab and Shift+Tab between its
      // controls, as in a dialog box.
      if (IsWindow(handle) && window.PreTranslate(message)) continue;
      if (IsWindow(handle) && IsDialogMessageW(handle, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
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
    if (!OpenClipboard(queue_)) {
      GlobalFree(memory);
      return;
    }
    EmptyClipboard();
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    CloseClipboard();
  }

  void Queue(std::function<void()> step) override {
    auto* posted = new std::function<void()>(std::move(step));
    if (queue_ == nullptr || !PostMessageW(queue_, kRunStep, 0, reinterpret_cast<LPARAM>(posted))) {
      delete posted;
    }
  }

 private:
  HWND queue_ = nullptr;
};

}  // namespace

}  // namespace vcl::win32

vcl::WidgetSet& vcl::TheWidgetSet() { return Instance<win32::Win32WidgetSet>(); }
