#include "vcl/qt/qt_widgets.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTextDocument>
#include <QWindow>

#include "vcl/forms.h"
#include "vcl/qt/qt_text.h"
#include "vcl/stdctrls.h"

namespace vcl::qt {

namespace {

QFont FontFor(const TFont& font) {
  QFont qfont;
  // The design font is a Windows bitmap face, and the layout leaves its texts
  // little room to spare. A sans-serif with the widths of Windows' own (Arial,
  // or the Liberation face made to its metrics) takes the room they take
  // there; the system's usual sans-serif is about a tenth wider and cuts them.
  if (font.Name == "MS Sans Serif") {
    qfont.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    qfont.setStyleHint(QFont::SansSerif);
  } else {
    qfont.setFamily(ToQString(font.Name));
  }
  if (font.Height < 0) {
    qfont.setPixelSize(-font.Height);
  } else if (font.Height > 0) {
    qfont.setPixelSize(font.Height);
  }
  for (const std::string& style : font.Style) {
    if (style == "fsBold") qfont.setBold(true);
    if (style == "fsItalic") qfont.setItalic(true);
    if (style == "fsUnderline") qfont.setUnderline(true);
    if (style == "fsStrikeOut") qfont.setStrikeOut(true);
  }
  return qfont;
}

}  // namespace

QtFormWindow::QtFormWindow(TForm& form) : form_(form) {
  setFont(FontFor(form.Font()));
  if (form.Color() == "clBtnFace") {
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);
  }
  SetCaption(form.Caption());
}

// A form's designed size is its outer size, frame included, and the frame is
// the platform's own: what the window manager draws around it on X11 (none
// under a bare X server), not a Windows frame. The client area is what that
// frame leaves.
void QtFormWindow::SetBounds(int left, int top, int width, int height) {
  outer_ = QSize(width, height);
  fitted_ = false;
  FitFrame();
  move(left, top);
}

// The frame is known only once the window is shown, and on X11 only after the
// window manager has put it around the window, which moves the window: each
// move may bring the frame's first news. A frame that stays as it was leaves
// the size alone, so a user's resizing holds.
void QtFormWindow::FitFrame() {
  const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
  if (fitted_ && frame == fittedFrame_) return;
  fitted_ = true;
  fittedFrame_ = frame;
  resize(std::max(1, outer_.width() - frame.left() - frame.right()),
         std::max(1, outer_.height() - frame.top() - frame.bottom()));
}

int QtFormWindow::DesignedClientWidth() const {
  if (!fitted_ || !outer_.isValid()) return width();
  return std::max(1, outer_.width() - fittedFrame_.left() - fittedFrame_.right());
}

bool QtFormWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::Move || event->type() == QEvent::Show) FitFrame();
  return handled;
}

void QtFormWindow::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (event->key() == Qt::Key_F5 && modifiers == Qt::NoModifier && form_.ShortCut(FormKey::kF5)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void QtFormWindow::SetCaption(const std::string& caption) { setWindowTitle(ToQString(caption)); }

void QtFormWindow::Show() {
  if (form_.Position() == poScreenCenter || form_.Position() == poDesktopCenter) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      // The whole screen, panels and task bars included (or every screen
      // together, for the desktop), as the design platform centres a form; the
      // designed outer size is what is centred.
      const QRect area =
          form_.Position() == poScreenCenter ? screen->geometry() : screen->virtualGeometry();
      move(area.x() + (area.width() - form_.Width()) / 2,
           area.y() + (area.height() - form_.Height()) / 2);
    }
  }
  show();
}

QtLabel::QtLabel(QtFormWindow& parent, TLabel& label)
    : QLabel(&parent), form_(parent), label_(label) {
  parent.installEventFilter(this);
  SetCaption(label.Caption());
  SetHint(label.Hint());
  show();
}

// Plain text, as a cell's tip is.
void QtLabel::SetHint(const std::string& hint) {
  const QString text = ToQString(hint);
  setToolTip(Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal)
                                       : text);
}

void QtLabel::SetBounds(int, int, int width, int height) {
  if (!label_.AutoSize()) resize(width, height);
  Place();
}

void QtLabel::SetCaption(const std::string& caption) {
  setText(ToQString(caption));
  Place();
}

// A label that sizes itself near the window's right edge would be cut there;
// it gives way to the left rather, and breaks into lines when even that is
// not enough.
void QtLabel::Place() {
  if (!label_.AutoSize()) {
    move(label_.Left(), label_.Top());
    return;
  }
  setWordWrap(false);
  const QSize oneLine = sizeHint();
  const auto wrapped = [this](int room) {
    // As QLabel draws it: the same flags, in a box of that width.
    const QRect box = fontMetrics().boundingRect(QRect(0, 0, room, QWIDGETSIZE_MAX),
                                                 Qt::AlignLeft | Qt::TextWordWrap, text());
    return TLabel::Extent{box.width(), box.height()};
  };
  const TLabel::Placement placed =
      label_.Place({oneLine.width(), oneLine.height()}, form_.DesignedClientWidth(), wrapped,
                   [](int designed) { return designed; });
  setWordWrap(placed.wrapped);
  setGeometry(placed.left, placed.top, placed.width, placed.height);
}

bool QtLabel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) Place();
  return QLabel::eventFilter(watched, event);
}

QtButton::QtButton(QtFormWindow& parent, TButton& button) : QPushButton(&parent) {
  SetCaption(button.Caption());
  connect(this, &QPushButton::clicked, this, [&button] { button.Click(); });
  show();
}

void QtButton::SetBounds(int left, int top, int width, int height) {
  setGeometry(left, top, width, height);
}

void QtButton::SetCaption(const std::string& caption) { setText(ToQString(caption)); }

// Enter presses the focused button, as Space does and as it does on the design
// platform. Qt gives Enter to a button only inside a dialog (its default
// button), and a form is a plain window.
void QtButton::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (enter && modifiers == Qt::NoModifier) {
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

QWidget* WidgetOf(const TControl& control) { return dynamic_cast<QWidget*>(control.Native()); }

}  // namespace vcl::qt
