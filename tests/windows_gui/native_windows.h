// Reading back what the native windows hold, in the terms the tests compare.
#pragma once

#include <windows.h>

#include <ostream>
#include <string>

#include "modal_boxes.h"
#include "vcl/controls.h"
#include "vcl/win32/win32_handles.h"

namespace gui_testing {

struct Bounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Bounds&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Bounds& b) {
  return out << "(" << b.left << ", " << b.top << ") " << b.width << " x " << b.height;
}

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

inline std::string TextOf(const TControl& control) { return WindowText(Handle(control)); }

// Lets the windows handle what is queued for them (painting, mostly).
inline void Pump() {
  MSG message{};
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace gui_testing
