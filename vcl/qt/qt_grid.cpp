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
  viewport()->setAutoFillBackground(false);
  InstallGridAccessibility();
  show();
}

void QtGrid::SetBounds(int left, int top, int width, int height) {
  setGeometry(left, top, width, height);
}

void QtGrid::Invalidate() {
  SyncScrollBar();
  viewport()->update();
  announcer_.Changed();
}

void QtGrid::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  announcer_.Focused();
}

int QtGrid::TextWidth(const std::string& text) const {
  return fontMetrics().horizontalAdvance(ToQString(text));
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
  if (hint.isEmpty()) {
    QToolTip::hideText();
    event.ignore();
    return;
  }
  // The tip goes once the pointer leaves the cell, so the next cell can have
  // its own.
  const Rect area = grid_.CellRect(col, row);
  const QRect cell(area.left, area.top, area.right - area.left, area.bottom - area.top);
  QToolTip::showText(event.globalPos(), Shown(hint), viewport(), cell);
}

// Below the current cell, where the pointer may be nowhere near: it stays
// until the next key, or for as long as a tip does.
void QtGrid::ShowCurrentTip() {
  const QString hint = ToQString(grid_.CellTip(grid_.Col(), grid_.Row()));
  if (hint.isEmpty()) return;
  const Rect area = grid_.CellRect(grid_.Col(), grid_.Row());
  QToolTip::showText(viewport()->mapToGlobal(QPoint(area.left, area.bottom)), Shown(hint),
                     viewport());
}

// Hints are plain text, whatever a device calls itself.
QString QtGrid::Shown(const QString& hint) {
  return Qt::mightBeRichText(hint) ? Qt::convertFromPlainText(hint, Qt::WhiteSpaceNormal) : hint;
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
  // A tip a key brought up goes with the next key, as a menu would.
  QToolTip::hideText();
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
  // What the pointer's rest shows, the keyboard reaches too: by the keys
  // that open a context menu elsewhere.
  if (event->key() == Qt::Key_Menu ||
      (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
    ShowCurrentTip();
    event->accept();
    return;
  }
  const std::optional<GridKey> key = GridKeyFor(kKeys, event->key());
  if (!key) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  grid_.KeyDown(*key, {event->modifiers().testFlag(Qt::ShiftModifier),
                       event->modifiers().testFlag(Qt::ControlModifier)});
  event->accept();
}

void QtGrid::wheelEvent(QWheelEvent* event) {
  grid_.MouseWheel(event->angleDelta().y());
  event->accept();
}

}  // namespace vcl::qt
