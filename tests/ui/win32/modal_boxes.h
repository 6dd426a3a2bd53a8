// Finds the modal message boxes an action opens, records what Windows shows
// of them and dismisses each with its button, as a user would. A message box runs its
// own loop on this thread, and that loop dispatches thread timers too: the
// watcher is one, so it runs while the box is up.
#pragma once

#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace gui_testing {

struct NativeBox {
  std::string text;
  std::string caption;
  HICON icon = nullptr;  // the icon shown beside the text, if any
  std::vector<std::string> buttons;
  HWND owner = nullptr;
  bool ownerEnabled = true;  // whether the owner took input while the box was up
  RECT bounds{};
};

inline std::string WindowText(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

inline std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

namespace detail {

struct Watch {
  std::vector<NativeBox> seen;
  std::set<HWND> handled;
};

inline Watch* gWatch = nullptr;

inline BOOL CALLBACK FindBox(HWND window, LPARAM found) {
  // #32770 is the dialog class that message boxes use.
  if (ClassOf(window) == "#32770" && IsWindowVisible(window) && !gWatch->handled.contains(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

inline NativeBox Read(HWND box, HWND& button) {
  NativeBox record;
  record.caption = WindowText(box);
  // 0xFFFF: the id of a message box's text.
  char text[1024] = {};
  GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
  record.text = text;
  record.owner = GetWindow(box, GW_OWNER);
  record.ownerEnabled = record.owner == nullptr || IsWindowEnabled(record.owner);
  GetWindowRect(box, &record.bounds);
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    const std::string kind = ClassOf(child);
    if (kind == "Button") {
      record.buttons.push_back(WindowText(child));
      button = child;
    } else if (kind == "Static" && (GetWindowLongPtrA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      record.icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
    }
  }
  return record;
}

inline void CALLBACK Poll(HWND, UINT, UINT_PTR, DWORD) {
  if (gWatch == nullptr) return;
  HWND box = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), &FindBox, reinterpret_cast<LPARAM>(&box));
  if (box == nullptr) return;
  gWatch->handled.insert(box);
  HWND button = nullptr;
  gWatch->seen.push_back(Read(box, button));
  if (button != nullptr) {
    SendMessageA(button, BM_CLICK, 0, 0);
  } else {
    EndDialog(box, IDOK);  // let the test go on; the record shows there was no button
  }
}

}  // namespace detail

// The boxes `action` showed, in order; each was dismissed with its button.
inline std::vector<NativeBox> DismissNativeBoxesDuring(const std::function<void()>& action) {
  detail::Watch watch;
  detail::Watch* outer = detail::gWatch;
  detail::gWatch = &watch;
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, &detail::Poll);
  action();
  KillTimer(nullptr, timer);
  detail::gWatch = outer;
  return watch.seen;
}

}  // namespace gui_testing
