/*
 * Draws through GDI on a device context that the caller owns. Colours resolve to system colours by
 * index, except the grid line, which LineColour mixes. The canvas keeps its font and latest pen
 * selected between calls and puts back what it found when destroyed, so it must go before its
 * context does. PaintBuffered hands its callback a context to draw on, a memory bitmap when one
 * can be made.
 */
#include "vcl/win32/win32_canvas.h"

#include <algorithm>
#include <string>

#include "vcl/wide_text_win.h"

namespace vcl::win32 {

namespace {

// Grid lines sit between the face of the header cells and their shadow.
COLORREF LineColour() {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  return RGB((GetRValue(face) + GetRValue(shadow)) / 2, (GetGValue(face) + GetGValue(shadow)) / 2,
             (GetBValue(face) + GetBValue(shadow)) / 2);
}

int SystemColourIndex(Colour colour) {
  switch (colour) {
    case Colour::kWindow:
      return COLOR_WINDOW;
    case Colour::kWindowText:
      return COLOR_WINDOWTEXT;
    case Colour::kButtonFace:
      return COLOR_BTNFACE;
    case Colour::kButtonText:
      return COLOR_BTNTEXT;
    case Colour::kHighlight:
      return COLOR_HIGHLIGHT;
    case Colour::kHighlightText:
      return COLOR_HIGHLIGHTTEXT;
    case Colour::kGridLine:
      break;
  }
  // Tells callers that the colour has no system brush and must be mixed.
  return -1;
}

COLORREF ColourOf(Colour colour) {
  const int index = SystemColourIndex(colour);
  return index < 0 ? LineColour() : GetSysColor(index);
}

}  // namespace

Win32Canvas::Win32Canvas(HDC dc, HFONT font)
    : dc_(dc),
      previousFont_(SelectObject(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT))) {
  SetBkMode(dc_, TRANSPARENT);
}

Win32Canvas::~Win32Canvas() {
  if (pen_ != nullptr) {
    SelectObject(dc_, previousPen_);
    DeleteObject(pen_);
  }
  SelectObject(dc_, previousFont_);
}

void Win32Canvas::FillRect(const Rect& rect, Colour colour) {
  const RECT area{rect.left, rect.top, rect.right, rect.bottom};
  const int index = SystemColourIndex(colour);
  // System brushes belong to Windows and are not deleted, unlike the one created below.
  if (index >= 0) {
    ::FillRect(dc_, &area, GetSysColorBrush(index));
    return;
  }
  const HBRUSH brush = CreateSolidBrush(ColourOf(colour));
  ::FillRect(dc_, &area, brush);
  DeleteObject(brush);
}

void Win32Canvas::Line(int x0, int y0, int x1, int y1, Colour colour) {
  // Successive lines of one colour share a pen; the null test covers the first line, when
  // penColour_ holds only its initial value.
  if (pen_ == nullptr || penColour_ != colour) {
    const HPEN pen = CreatePen(PS_SOLID, 1, ColourOf(colour));
    const HGDIOBJ replaced = SelectObject(dc_, pen);
    // Only the first swap returns the context's own pen, which the destructor restores. Later
    // swaps return our old pen, now deselected and so free to delete.
    if (pen_ == nullptr) {
      previousPen_ = replaced;
    } else {
      DeleteObject(pen_);
    }
    pen_ = pen;
    penColour_ = colour;
  }
  // LineTo stops one pixel short of where it is sent.
  MoveToEx(dc_, x0, y0, nullptr);
  // Only the coordinate along the line grows: (0,5) to (9,5) is sent to (10,5), so pixel 9 is
  // drawn. This suits ends given left to right or top to bottom.
  LineTo(dc_, y0 == y1 ? x1 + 1 : x1, x0 == x1 ? y1 + 1 : y1);
}

void Win32Canvas::Text(const Rect& rect, const std::string& text, Colour colour) {
  SetTextColor(dc_, ColourOf(colour));
  RECT area{rect.left, rect.top, rect.right, rect.bottom};
  // DT_NOPREFIX: a device name may hold an ampersand, shown as it is.
  const std::wstring wide = vcl::WideFromUtf8(text);
  DrawTextW(dc_, wide.c_str(), static_cast<int>(wide.size()), &area,
            DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
}

void Win32Canvas::RaisedEdge(const Rect& rect) {
  RECT area{rect.left, rect.top, rect.right, rect.bottom};
  DrawEdge(dc_, &area, BDR_RAISEDINNER, BF_RECT);
}

// The system's focus rectangle inverts what is under it: it needs no ink.
void Win32Canvas::FocusRect(const Rect& rect, Colour) {
  const RECT area{rect.left, rect.top, rect.right, rect.bottom};
  DrawFocusRect(dc_, &area);
}

void PaintBuffered(HWND window, const std::function<void(HDC dc, const RECT& client)>& paint) {
  PAINTSTRUCT painting{};
  const HDC screen = BeginPaint(window, &painting);
  RECT client{};
  GetClientRect(window, &client);
  const HDC buffer = CreateCompatibleDC(screen);
  // Made compatible with the screen, since a new memory context holds a monochrome bitmap and
  // would yield another.
  const HBITMAP bitmap =
      CreateCompatibleBitmap(screen, std::max(1L, client.right), std::max(1L, client.bottom));
  if (buffer != nullptr && bitmap != nullptr) {
    const HGDIOBJ previous = SelectObject(buffer, bitmap);
    paint(buffer, client);
    BitBlt(screen, 0, 0, client.right, client.bottom, buffer, 0, 0, SRCCOPY);
    // The bitmap must be deselected before it can be deleted.
    SelectObject(buffer, previous);
  } else {
    paint(screen, client);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (buffer != nullptr) DeleteDC(buffer);
  EndPaint(window, &painting);
}

}  // namespace vcl::win32
