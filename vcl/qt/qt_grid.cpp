#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>

#include "vcl/grids.h"
#include "vcl/qt/qt_text.h"
#include "vcl/qt/qt_widgets.h"

namespace vcl::qt {

namespace {

constexpr int kTextInset = 2;  // where a grid cell's text starts, as on the design platform
constexpr int kWheelRows = 3;

}  // namespace

QtGrid::QtGrid(QWidget* parent, TStringGrid& grid) : QAbstractScrollArea(parent), grid_(grid) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(grid.ScrollBars() == ssHorizontal || grid.ScrollBars() == ssBoth
                                   ? Qt::ScrollBarAsNeeded
                                   : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(grid.ScrollBars() == ssVertical || grid.ScrollBars() == ssBoth
                                 ? Qt::ScrollBarAsNeeded
                                 : Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  show();
}

void QtGrid::SetBounds(int left, int top, int width, int height) {
  setGeometry(left, top, width, height);
}

void QtGrid::Invalidate() {
  SyncScrollBar();
  viewport()->update();
}

void QtGrid::SyncScrollBar() {
  syncing_ = true;
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(grid_.FixedRows(), grid_.MaxTopRow());
  bar->setPageStep(std::max(1, grid_.VisibleRowCount()));
  bar->setSingleStep(1);
  bar->setValue(grid_.TopRow());
  syncing_ = false;
}

void QtGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  grid_.SetClientHeight(viewport()->height());
  Invalidate();
}

void QtGrid::scrollContentsBy(int, int) {
  if (!syncing_) grid_.SetTopRow(verticalScrollBar()->value());
}

void QtGrid::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QPalette& colours = palette();
  painter.fillRect(viewport()->rect(), colours.color(QPalette::Base));

  const int line = grid_.GridLineWidth();
  const int width = grid_.DefaultColWidth();
  const int height = grid_.DefaultRowHeight();
  const bool focused = hasFocus();

  for (int row = 0; row < grid_.RowCount(); ++row) {
    if (row >= grid_.FixedRows() && row < grid_.TopRow()) continue;
    const int top = grid_.RowTopNow(row);
    if (top >= viewport()->height()) break;
    for (int col = 0; col < grid_.ColCount(); ++col) {
      const QRect cell(grid_.ColumnLeft(col), top, width, height);
      const bool fixed = row < grid_.FixedRows() || col < grid_.FixedCols();
      const bool selected = !fixed && grid_.Selection().Contains(col, row);
      QColor text = colours.color(QPalette::Text);
      if (fixed) {
        painter.fillRect(cell, colours.color(QPalette::Button));
        // A raised edge marks header cells.
        painter.setPen(colours.color(QPalette::Light));
        painter.drawLine(cell.topLeft(), cell.topRight());
        painter.drawLine(cell.topLeft(), cell.bottomLeft());
        painter.setPen(colours.color(QPalette::Dark));
        painter.drawLine(cell.bottomLeft(), cell.bottomRight());
        painter.drawLine(cell.topRight(), cell.bottomRight());
        text = colours.color(QPalette::ButtonText);
      } else if (selected) {
        painter.fillRect(cell, colours.color(QPalette::Highlight));
        text = colours.color(QPalette::HighlightedText);
      }
      if (focused && !fixed && col == grid_.Col() && row == grid_.Row()) {
        painter.setPen(QPen(text, 1, Qt::DotLine));
        painter.drawRect(cell.adjusted(0, 0, -1, -1));
      }
      painter.setPen(text);
      painter.drawText(cell.adjusted(kTextInset, kTextInset, -kTextInset, 0),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                       ToQString(grid_.Cell(col, row)));
    }
  }

  // Grid lines sit in the one-pixel gaps after every column and row.
  painter.setPen(colours.color(QPalette::Mid));
  const int right = grid_.ColumnsExtent() - line;
  const int bottom = std::min(viewport()->height(), grid_.RowsExtent()) - line;
  for (int col = 1; col <= grid_.ColCount(); ++col) {
    const int x = grid_.ColumnLeft(col) - line;
    painter.drawLine(x, 0, x, bottom);
  }
  for (int row = 0; row < grid_.RowCount(); ++row) {
    if (row >= grid_.FixedRows() && row < grid_.TopRow()) continue;
    const int y = grid_.RowTopNow(row) + height;
    if (y > bottom) break;
    painter.drawLine(0, y, right, y);
  }
}

bool QtGrid::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(event);
  ShowHint(static_cast<QHelpEvent&>(*event));
  return true;
}

void QtGrid::ShowHint(QHelpEvent& event) {
  int col = 0;
  int row = 0;
  const QString hint = grid_.CellAt(event.pos().x(), event.pos().y(), col, row)
                           ? ToQString(grid_.CellHint(col, row))
                           : QString();
  if (hint.isEmpty()) {
    QToolTip::hideText();
    event.ignore();
    return;
  }
  // The tip goes once the pointer leaves the cell, so the next cell can have
  // its own. Hints are plain text, whatever a device calls itself.
  const QRect cell(grid_.ColumnLeft(col), grid_.RowTopNow(row), grid_.DefaultColWidth(),
                   grid_.DefaultRowHeight());
  const QString shown =
      Qt::mightBeRichText(hint) ? Qt::convertFromPlainText(hint, Qt::WhiteSpaceNormal) : hint;
  QToolTip::showText(event.globalPos(), shown, viewport(), cell);
}

void QtGrid::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  const QPoint at = event->position().toPoint();
  grid_.MouseDown(at.x(), at.y(), event->modifiers().testFlag(Qt::ShiftModifier));
}

void QtGrid::mouseMoveEvent(QMouseEvent* event) {
  if (!event->buttons().testFlag(Qt::LeftButton)) return;
  const QPoint at = event->position().toPoint();
  grid_.MouseDrag(at.x(), at.y());
}

// Cells are never edited, so a double click is only a click.
void QtGrid::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void QtGrid::keyPressEvent(QKeyEvent* event) {
  const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
  const bool control = event->modifiers().testFlag(Qt::ControlModifier);
  switch (event->key()) {
    case Qt::Key_Left:
      grid_.KeyDown(GridKey::kLeft, extend);
      break;
    case Qt::Key_Right:
      grid_.KeyDown(GridKey::kRight, extend);
      break;
    case Qt::Key_Up:
      grid_.KeyDown(GridKey::kUp, extend);
      break;
    case Qt::Key_Down:
      grid_.KeyDown(GridKey::kDown, extend);
      break;
    case Qt::Key_PageUp:
      grid_.KeyDown(GridKey::kPageUp, extend);
      break;
    case Qt::Key_PageDown:
      grid_.KeyDown(GridKey::kPageDown, extend);
      break;
    case Qt::Key_Home:
      grid_.KeyDown(control ? GridKey::kFirstRow : GridKey::kHome, extend);
      break;
    case Qt::Key_End:
      grid_.KeyDown(control ? GridKey::kLastRow : GridKey::kEnd, extend);
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  event->accept();
}

void QtGrid::wheelEvent(QWheelEvent* event) {
  const int notches = event->angleDelta().y() / 120;
  if (notches != 0) grid_.SetTopRow(grid_.TopRow() - notches * kWheelRows);
  event->accept();
}

}  // namespace vcl::qt
