/*
 * Draws the grid's shapes and text with a QPainter, as soon as each call comes. Rectangles pass
 * through ToQRect and colour roles through ColourOf, which looks them up in the palette, so the
 * grid follows the desktop's theme. Methods that draw lines or text set the pen first, because the
 * painter keeps the last one used.
 */
#include "vcl/qt/qt_canvas.h"

#include "vcl/qt/qt_text.h"

namespace vcl::qt {

namespace {

// Rect's right and bottom lie just outside it, while QRect wants a width and height: left 65 and
// right 129 make 64 pixels.
QRect ToQRect(const Rect& rect) {
  return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

}  // namespace

QColor QtCanvas::ColourOf(Colour colour) const {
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
  return palette_.color(QPalette::Text);
}

void QtCanvas::FillRect(const Rect& rect, Colour colour) {
  painter_.fillRect(ToQRect(rect), ColourOf(colour));
}

void QtCanvas::Line(int x0, int y0, int x1, int y1, Colour colour) {
  painter_.setPen(ColourOf(colour));
  painter_.drawLine(x0, y0, x1, y1);
}

void QtCanvas::Text(const Rect& rect, const std::string& text, Colour colour) {
  painter_.setPen(ColourOf(colour));
  painter_.drawText(ToQRect(rect), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    ToQString(text));
}

void QtCanvas::RaisedEdge(const Rect& rect) {
  const QRect edge = ToQRect(rect);
  painter_.setPen(palette_.color(QPalette::Light));
  painter_.drawLine(edge.topLeft(), edge.topRight());
  painter_.drawLine(edge.topLeft(), edge.bottomLeft());
  painter_.setPen(palette_.color(QPalette::Dark));
  painter_.drawLine(edge.bottomLeft(), edge.bottomRight());
  painter_.drawLine(edge.topRight(), edge.bottomRight());
}

void QtCanvas::FocusRect(const Rect& rect, Colour ink) {
  painter_.setPen(QPen(ColourOf(ink), 1, Qt::DotLine));
  // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so it is shrunk to
  // stay off the grid lines.
  painter_.drawRect(ToQRect(rect).adjusted(0, 0, -1, -1));
}

}  // namespace vcl::qt
