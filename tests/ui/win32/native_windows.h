// Reading back what the native windows hold, in the terms the tests compare.
#pragma once

// <commctrl.h> builds on <windows.h>.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <string>

#include "modal_boxes.h"
#include "vcl/controls.h"
#include "vcl/win32/win32_handles.h"
#include "window_driver.h"

namespace gui_testing {

// A child's outer rectangle in its parent's client coordinates.
inline Bounds BoundsInParent(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

inline Bounds OuterBounds(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

inline HWND Handle(const TControl& control) { return vcl::win32::HandleOf(control); }

// Lets the windows handle what is queued for them (painting, mostly).
inline void Pump() {
  MSG message{};
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

struct TipSearch {
  HWND owner = nullptr;
  // The window whose tool it is (the label's tip has the same owner); none
  // for the tip placed by hand rather than by the pointer, the keyboard's.
  HWND tool = nullptr;
  HWND tip = nullptr;
};

// A function of its own, not a lambda: on 32-bit Windows the callback must be
// stdcall, which a lambda's function pointer is not.
inline BOOL CALLBACK FindTip(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<TipSearch*>(data);
  if (ClassOf(window) != TOOLTIPS_CLASSA || GetWindow(window, GW_OWNER) != search->owner) {
    return TRUE;
  }
  TOOLINFOA tool{};
  tool.cbSize = TTTOOLINFOA_V2_SIZE;
  if (!SendMessageA(window, TTM_ENUMTOOLSA, 0, reinterpret_cast<LPARAM>(&tool))) return TRUE;
  const bool wanted =
      search->tool != nullptr ? tool.hwnd == search->tool : (tool.uFlags & TTF_TRACK) != 0;
  if (!wanted) return TRUE;
  search->tip = window;
  return FALSE;
}

// The tooltip that a grid's window carries.
inline HWND TipOf(HWND grid) {
  TipSearch search{GetAncestor(grid, GA_ROOT), grid, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), &FindTip, reinterpret_cast<LPARAM>(&search));
  return search.tip;
}

// The tip a grid's window shows for its current cell when a key asks.
inline HWND KeyTipOf(HWND grid) {
  TipSearch search{GetAncestor(grid, GA_ROOT), nullptr, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), &FindTip, reinterpret_cast<LPARAM>(&search));
  return search.tip;
}

// What the tip asks its grid just before it shows; "(none)" for no text at all.
inline std::string TipText(HWND grid, HWND tip) {
  NMTTDISPINFOA request{};
  request.hdr = {tip, 0, TTN_GETDISPINFOA};
  SendMessageA(grid, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request));
  return std::string(request.lpszText == nullptr ? "(none)" : request.lpszText);
}

}  // namespace gui_testing
