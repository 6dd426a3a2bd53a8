// The window that shows a control, for tests and tooling, as the Qt back end
// offers the widget.
#pragma once

#include <windows.h>

class TControl;

namespace vcl::win32 {

// nullptr when the control has no native window, or its window is gone.
HWND HandleOf(const TControl& control);

}  // namespace vcl::win32
