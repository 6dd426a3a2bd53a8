// The window tests' driver on the Qt back end: real widgets on the offscreen
// platform, in process.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include "vcl/qt/qt_widgets.h"
#include "window_driver.h"

namespace gui_testing {

namespace {

using vcl::qt::WidgetOf;

// Works the window through the Qt widgets behind its controls: WidgetOf gives the widget, and the
// functions here send it input, read what it shows or run the event loop. Those that point at a
// grid cell aim with InCell at the viewport, since a scroll area paints and takes the mouse there
// and not on its outer widget. Input is delivered before the call returns, but work the window
// leaves for later needs HandlePending or RunLoopUntil. The static casts are unchecked and rely on
// the grid being a QAbstractScrollArea and a button a QAbstractButton.
QWidget* Viewport(const TStringGrid& grid) {
  return static_cast<QAbstractScrollArea*>(WidgetOf(grid))->viewport();
}

// With a column left of 50 and a row top of 40 this is (70, 50). It falls inside the cell only
// while cells are wider than 20 and higher than 10 pixels.
QPoint InCell(const TStringGrid& grid, int col, int row) {
  return {grid.ColumnLeft(col) + 20, grid.RowTopNow(row) + 10};
}

// Information, warning and question icons all come out as kOther.
BoxIcon IconOf(const QMessageBox& box) {
  switch (box.icon()) {
    case QMessageBox::NoIcon:
      return BoxIcon::kNone;
    case QMessageBox::Critical:
      return BoxIcon::kError;
    default:
      return BoxIcon::kOther;
  }
}

}  // namespace

// A modal box runs an event loop of its own inside `action`, and the timer fires in that loop, so
// a box is answered while `action` still waits on it. The timer needs the application to exist,
// and it never fires if `action` runs no loop.
std::vector<SeenBox> DismissBoxesDuring(const std::function<void()>& action) {
  std::vector<SeenBox> seen;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Other modal widgets are left alone, and a box not yet visible is looked at again on the next
    // tick, 5 ms later.
    if (box == nullptr || !box->isVisible()) return;
    SeenBox record{box->text().toStdString(), box->windowTitle().toStdString(), IconOf(*box), {}};
    // text() keeps the ampersand of a mnemonic, so a button may be recorded as "&Yes". All of this
    // is read before the click, which closes the box.
    for (QAbstractButton* button : box->buttons())
      record.buttons.push_back(button->text().toStdString());
    seen.push_back(record);
    box->buttons().front()->click();
  });
  poll.start();
  action();
  poll.stop();
  return seen;
}

// The step runs in a later turn of the event loop, never inside this call.
void WhenTheLoopRuns(std::function<void()> step) { QTimer::singleShot(0, std::move(step)); }

void HandlePending() { QApplication::processEvents(); }

Bounds BoundsOf(const TControl& control) {
  const QRect shown = WidgetOf(control)->geometry();
  return {shown.x(), shown.y(), shown.width(), shown.height()};
}

// Anything that is neither a label nor a button answers with its window title, which for a form is
// its caption.
std::string TextOf(const TControl& control) {
  const QWidget* widget = WidgetOf(control);
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text().toStdString();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
    return button->text().toStdString();
  return widget->windowTitle().toStdString();
}

// Qt reports a focus widget only in the active window, so TypeKey depends on this activation
// having been processed.
void ShowActive(TForm& form) {
  form.Window().Show();
  WidgetOf(form)->activateWindow();
  QApplication::processEvents();
}

void Resize(TForm& form, int width, int height) { WidgetOf(form)->resize(width, height); }

// The form may refuse the close event; the result of close() is dropped, so a caller has to look
// for itself.
void Close(TForm& form) { WidgetOf(form)->close(); }

// click() does nothing on a disabled button.
void Press(const TButton& button) { static_cast<QAbstractButton*>(WidgetOf(button))->click(); }

void Focus(const TControl& control) {
  WidgetOf(control)->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
}

// The key goes to whichever widget has the focus, so Focus comes first. A failed ASSERT leaves
// only this function: no key is sent, and the calling test runs on.
void TypeKey(const TForm& form, Key key) {
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr) << "nothing has the focus";
  ASSERT_EQ(focus->window(), WidgetOf(form)) << "the focus is in another window";
  // Through the application's event handling, shortcuts included, as a key
  // from the window system goes.
  switch (key) {
    case Key::kSpace:
      QTest::keyClick(focus, Qt::Key_Space);
      break;
    case Key::kEnter:
      QTest::keyClick(focus, Qt::Key_Return);
      break;
    case Key::kF5:
      QTest::keyClick(focus, Qt::Key_F5);
      break;
    case Key::kCtrlC:
      QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
      break;
    case Key::kCtrlA:
      QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
      break;
    case Key::kCtrlDown:
      QTest::keyClick(focus, Qt::Key_Down, Qt::ControlModifier);
      break;
    case Key::kCtrlUp:
      QTest::keyClick(focus, Qt::Key_Up, Qt::ControlModifier);
      break;
    case Key::kShiftCtrlDown:
      QTest::keyClick(focus, Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
      break;
  }
}

// Reads the stored text without sending an event, unlike TipOverCell, where the grid has to answer
// for the cell.
std::string TipOverControl(const TControl& control) {
  return WidgetOf(control)->toolTip().toStdString();
}

::testing::AssertionResult RunLoopUntil(const std::function<bool()>& done,
                                        const std::function<std::string()>& seen) {
  QElapsedTimer guard;
  guard.start();
  // A condition that already holds returns without running the loop, and one met during the last
  // wait still counts, because `done` is asked before the time is checked.
  while (!done()) {
    if (guard.elapsed() > kLoopPatienceMs) return NeverCame(seen);
    QTest::qWait(5);
  }
  return ::testing::AssertionSuccess();
}

std::string ClipboardText() { return QGuiApplication::clipboard()->text().toStdString(); }

void SetClipboardText(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

std::string TipOverCell(const TStringGrid& grid, int col, int row) {
  QWidget* viewport = Viewport(grid);
  const QPoint at = InCell(grid, col, row);
  // Sent directly, the event spares the test the hover delay.
  QHelpEvent event(QEvent::ToolTip, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &event);
  // A tip on its way out still holds its text for a moment: what counts is
  // whether this rest brought one up.
  return event.isAccepted() ? QToolTip::text().toStdString() : std::string();
}

void ClickCell(const TStringGrid& grid, int col, int row, bool shift) {
  QTest::mouseClick(Viewport(grid), Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier,
                    InCell(grid, col, row));
}

// Tries double click, a letter, F2, Enter, Delete, Backspace and typed text in turn. The keys go
// to the grid's own widget, whether or not it has the focus.
void TryToEdit(const TStringGrid& grid, int col, int row) {
  QWidget* widget = WidgetOf(grid);
  QTest::mouseDClick(Viewport(grid), Qt::LeftButton, {}, InCell(grid, col, row));
  for (const int key : {Qt::Key_X, Qt::Key_F2, Qt::Key_Return, Qt::Key_Delete, Qt::Key_Backspace}) {
    QTest::keyClick(widget, static_cast<Qt::Key>(key));
  }
  QTest::keyClicks(widget, "typed");
}

// Searches children at every depth and counts hidden line edits too.
bool HasEditor(const TStringGrid& grid) {
  return !WidgetOf(grid)->findChildren<QLineEdit*>().isEmpty();
}

void ScrollToEnd(const TStringGrid& grid) {
  QScrollBar* bar = static_cast<QAbstractScrollArea*>(WidgetOf(grid))->verticalScrollBar();
  bar->setValue(bar->maximum());
}

// `delta` is in eighths of a degree: 120 is one notch of a common wheel, and a positive value
// turns it away from the user.
void TurnWheel(const TStringGrid& grid, int delta) {
  QWidget* viewport = Viewport(grid);
  const QPointF at = InCell(grid, 1, 1);
  QWheelEvent event(at, viewport->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &event);
}

int ScrollBarPosition(const TStringGrid& grid) {
  return static_cast<QAbstractScrollArea*>(WidgetOf(grid))->verticalScrollBar()->value();
}

// grab() paints the viewport afresh, so this tells what the grid would draw now, while
// ShownColoursOfCell reads what was painted. The mask drops the alpha byte: 0xFFFF0000 becomes
// 0xFF0000.
std::uint32_t ColourAt(const TStringGrid& grid, int x, int y) {
  return Viewport(grid)->grab().toImage().pixel(x, y) & 0xFFFFFFu;
}

std::uint32_t SchemeColour(vcl::Colour colour) {
  const QPalette palette = QApplication::palette("QAbstractScrollArea");
  switch (colour) {
    case vcl::Colour::kWindow:
      return palette.color(QPalette::Base).rgb() & 0xFFFFFFu;
    case vcl::Colour::kButtonFace:
      return palette.color(QPalette::Button).rgb() & 0xFFFFFFu;
    default:
      ADD_FAILURE() << "no test asked for this colour before";
      return 0;
  }
}

// The offscreen platform keeps each window's backing store, which holds what
// the window painted; a grab of the screen reads it back as it stands.
std::set<std::uint32_t> ShownColoursOfCell(const TStringGrid& grid, int col, int row) {
  QWidget* viewport = Viewport(grid);
  QWidget* top = viewport->window();
  const vcl::Rect cell = grid.CellRect(col, row);
  // grabWindow counts from the top-level window's corner, so the cell's corner is moved from
  // viewport to window coordinates.
  const QPoint at = viewport->mapTo(top, QPoint(cell.left, cell.top));
  const QImage shown =
      top->screen()
          ->grabWindow(top->winId(), at.x(), at.y(), cell.right - cell.left, cell.bottom - cell.top)
          .toImage();
  std::set<std::uint32_t> colours;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) colours.insert(shown.pixel(x, y) & 0xFFFFFFu);
  }
  return colours;
}

// The override cursor belongs to the whole application, so the form is not consulted.
// Qt::WaitCursor does not count as busy here.
bool ShowsBusyCursor(const TForm&) {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor != nullptr && cursor->shape() == Qt::BusyCursor;
}

}  // namespace gui_testing
