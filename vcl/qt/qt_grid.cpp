/*
 * Connects a Qt scroll area to a TStringGrid: the grid keeps the cursor, selection and top row,
 * while QtGrid passes input to it and paints what it says. Mouse, key, wheel and resize events go
 * in through the event handlers. Invalidate brings the vertical bar into line with the grid and
 * asks for a repaint, which runs grid_.Paint over the viewport. Scrolling runs both ways, so
 * syncing_ marks when the bar moves on the grid's behalf.
 */
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>

#include "vcl/grids.h"
#include "vcl/qt/qt_canvas.h"
#include "vcl/qt/qt_text.h"
#include "vcl/qt/qt_widgets.h"

namespace vcl::qt {

namespace {

constexpr GridKeyCode kKeys[] = {
    {Qt::Key_Left, GridKey::kLeft},     {Qt::Key_Right, GridKey::kRight},
    {Qt::Key_Up, GridKey::kUp},         {Qt::Key_Down, GridKey::kDown},
    {Qt::Key_PageUp, GridKey::kPageUp}, {Qt::Key_PageDown, GridKey::kPageDown},
    {Qt::Key_Home, GridKey::kHome},     {Qt::Key_End, GridKey::kEnd},
};

}  // namespace

QtGrid::QtGrid(QtFormWindow& parent, TStringGrid& grid)
    : QAbstractScrollArea(&parent), grid_(grid) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(grid.ScrollBars() == ssHorizontal || grid.ScrollBars() == ssBoth
                                   ? Qt::ScrollBarAsNeeded
                                   : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(grid.ScrollBars() == ssVertical || grid.ScrollBars() == ssBoth
                                 ? Qt::ScrollBarAsNeeded
                                 : Qt::ScrollBarAlwaysOff);
  // Qt would otherwise fill the viewport before each paint; grid_.Paint is given its whole size
  // instead.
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

int QtGrid::TextWidth(const std::string& text) const {
  return fontMetrics().horizontalAdvance(ToQString(text));
}

void QtGrid::SyncScrollBar() {
  // Both setRange, which clamps the old value, and setValue can move the bar and so reach
  // scrollContentsBy; the flag keeps that from going back into SetTopRow.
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
  // The height goes in first, so that the bar's range and page are read from a grid that knows it.
  grid_.SetClientHeight(viewport()->height());
  Invalidate();
}

void QtGrid::scrollContentsBy(int, int) {
  if (!syncing_) grid_.SetTopRow(verticalScrollBar()->value());
}

void QtGrid::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  QtCanvas canvas(painter, palette());
  grid_.Paint(canvas, viewport()->width(), viewport()->height(), hasFocus());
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
                           ? ToQString(grid_.CellTip(col, row))
                           : QString();
  // Empty for a point outside the cells as well as for a cell without a tip, so below here col and
  // row are a real cell's. The ignored event can go on to the parent.
  if (hint.isEmpty()) {
    QToolTip::hideText();
    event.ignore();
    return;
  }
  // The tip goes once the pointer leaves the cell, so the next cell can have
  // its own. Hints are plain text, whatever a device calls itself.
  const Rect area = grid_.CellRect(col, row);
  // QRect takes a size, not a far corner: left 10 and right 60 make it 50 wide.
  const QRect cell(area.left, area.top, area.right - area.left, area.bottom - area.top);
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
  // A move's button() is always NoButton, so the held ones are asked.
  if (!event->buttons().testFlag(Qt::LeftButton)) return;
  const QPoint at = event->position().toPoint();
  grid_.MouseDrag(at.x(), at.y());
}

// Cells are never edited, so a double click is only a click.
void QtGrid::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void QtGrid::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    grid_.CopyToClipboard();
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    grid_.KeyDown(GridKey::kSelectAll, {});
    event->accept();
    return;
  }
  const std::optional<GridKey> key = GridKeyFor(kKeys, event->key());
  if (!key) {
    // The base class ignores a key such as F5, which then travels up to
    // QtFormWindow::keyPressEvent.
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  grid_.KeyDown(*key, {event->modifiers().testFlag(Qt::ShiftModifier),
                       event->modifiers().testFlag(Qt::ControlModifier)});
  event->accept();
}

void QtGrid::wheelEvent(QWheelEvent* event) {
  // In eighths of a degree, usually 120 a notch, positive when the wheel turns away from the user.
  grid_.MouseWheel(event->angleDelta().y());
  event->accept();
}

}  // namespace vcl::qt
