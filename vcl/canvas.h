// What a control that draws itself needs from a widget set: a handful of
// primitives in the platform's own look. The control decides what goes
// where; a back end only knows how to put it there.
#pragma once

#include <string>

namespace vcl {

// In client pixels; right and bottom lie just outside.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// Colours by their part in the system's scheme, so that each platform shows
// its own.
enum class Colour {
  kWindow,
  kWindowText,
  kButtonFace,
  kButtonText,
  kHighlight,
  kHighlightText,
  kGridLine,
};

class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void FillRect(const Rect& rect, Colour colour) = 0;
  // A one-pixel line across or down, from (x0, y0) to (x1, y1) at or below
  // or right of it, both ends included.
  virtual void Line(int x0, int y0, int x1, int y1, Colour colour) = 0;
  // One line of text from the top left of `rect`, cut off at its edges, with
  // no character taken as markup or a mnemonic.
  virtual void Text(const Rect& rect, const std::string& text, Colour colour) = 0;
  // The edge that makes a rectangle look raised, as a header cell does.
  virtual void RaisedEdge(const Rect& rect) = 0;
  // The mark of the item that has the keyboard, over whatever shows there in
  // `ink`; a platform whose mark inverts what is under it needs no ink.
  virtual void FocusRect(const Rect& rect, Colour ink) = 0;
};

}  // namespace vcl
