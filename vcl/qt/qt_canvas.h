// The grid's canvas over a QPainter, in the widget's palette.
#pragma once

#include <QPainter>
#include <QPalette>

#include "vcl/canvas.h"

namespace vcl::qt {

class QtCanvas final : public Canvas {
 public:
  QtCanvas(QPainter& painter, const QPalette& palette) : painter_(painter), palette_(palette) {}

  void FillRect(const Rect& rect, Colour colour) override;
  void Line(int x0, int y0, int x1, int y1, Colour colour) override;
  void Text(const Rect& rect, const std::string& text, Colour colour) override;
  void RaisedEdge(const Rect& rect) override;
  void FocusRect(const Rect& rect, Colour ink) override;

 private:
  QColor ColourOf(Colour colour) const;

  QPainter& painter_;
  const QPalette& palette_;
};

}  // namespace vcl::qt
