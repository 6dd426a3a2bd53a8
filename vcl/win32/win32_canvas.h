// The grid's canvas over a device context, in the system's colours.
#pragma once

#include <windows.h>

#include <functional>

#include "vcl/canvas.h"

namespace vcl::win32 {

class Win32Canvas final : public Canvas {
 public:
  // Draws in `font` until the canvas goes, then puts back what it replaced.
  Win32Canvas(HDC dc, HFONT font);
  ~Win32Canvas() override;
  Win32Canvas(const Win32Canvas&) = delete;
  Win32Canvas& operator=(const Win32Canvas&) = delete;

  void FillRect(const Rect& rect, Colour colour) override;
  void Line(int x0, int y0, int x1, int y1, Colour colour) override;
  void Text(const Rect& rect, const std::string& text, Colour colour) override;
  void RaisedEdge(const Rect& rect) override;
  void FocusRect(const Rect& rect, Colour ink) override;

 private:
  HDC dc_;
  HGDIOBJ previousFont_;
  HPEN pen_ = nullptr;
  HGDIOBJ previousPen_ = nullptr;
  Colour penColour_ = Colour::kWindow;
};

// Paints `window` off screen and copies it in one go, so that scrolling does
// not flicker.
void PaintBuffered(HWND window, const std::function<void(HDC dc, const RECT& client)>& paint);

}  // namespace vcl::win32
