// The grid's canvas over a QPainter, in the widget's palette.
#pragma once

#include <QPainter>
#include <QPalette>

#include "vcl/canvas.h"
#include "vcl/qt/qt_text.h"

namespace vcl::qt {

// Turns the grid's drawing calls into QPainter calls, choosing colours by palette role. It owns
// neither the painter nor the palette but holds references to both, so they must outlive it;
// QtGrid::paintEvent creates one on the stack for each paint.
class QtCanvas final : public Canvas {
 public:
  QtCanvas(QPainter& painter, const QPalette& palette) : painter_(painter), palette_(palette) {}

  void FillRect(const Rect& rect, Colour colour) override {
    painter_.fillRect(ToQRect(rect), ColourOf(colour));
  }

  void Line(int x0, int y0, int x1, int y1, Colour colour) override {
    painter_.setPen(ColourOf(colour));
    painter_.drawLine(x0, y0, x1, y1);
  }

  void Text(const Rect& rect, const std::string& text, Colour colour) override {
    painter_.setPen(ColourOf(colour));
    painter_.drawText(ToQRect(rect), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      ToQString(text));
  }

  void RaisedEdge(const Rect& rect) override {
    // QRect's corner points are the last pixels inside it, so the edge lines stay within the cell
    // and leave the grid lines alone.
    const QRect edge = ToQRect(rect);
    painter_.setPen(palette_.color(QPalette::Light));
    painter_.drawLine(edge.topLeft(), edge.topRight());
    painter_.drawLine(edge.topLeft(), edge.bottomLeft());
    // The dark sides come second and so take the two corners they share with the light ones,
    // bottom left and top right.
    painter_.setPen(palette_.color(QPalette::Dark));
    painter_.drawLine(edge.bottomLeft(), edge.bottomRight());
    painter_.drawLine(edge.topRight(), edge.bottomRight());
  }

  void FocusRect(const Rect& rect, Colour ink) override {
    // The pen takes the cell's text colour, so the dots show up against a highlighted cell as well
    // as a plain one.
    painter_.setPen(QPen(ColourOf(ink), 1, Qt::DotLine));
    painter_.drawRect(ToQRect(rect).adjusted(0, 0, -1, -1));
  }

 private:
  static QRect ToQRect(const Rect& rect) {
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  }

  QColor ColourOf(Colour colour) const {
    switch (colour) {
      case Colour::kWindow:
        return palette_.color(QPalette::Base);
      case Colour::kWindowText:
        return palette_.color(QPalette::Text);
      case Colour::kButtonFace:
        return palette_.color(QPalette::Button);
      case Colour::kButtonText:
        return palette_.color(QPalette::ButtonText);
      case Colour::kHighlight:
        return palette_.color(QPalette::Highlight);
      case Colour::kHighlightText:
        return palette_.color(QPalette::HighlightedText);
      case Colour::kGridLine:
        return palette_.color(QPalette::Mid);
    }
    // Reached only by a value that is none of the enumerators above.
    return palette_.color(QPalette::Text);
  }

  QPainter& painter_;
  const QPalette& palette_;
};

}  // namespace vcl::qt
