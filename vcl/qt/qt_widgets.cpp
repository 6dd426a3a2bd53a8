#include "vcl/qt/qt_widgets.h"

#include <QGuiApplication>
#include <QScreen>

#include "vcl/forms.h"
#include "vcl/qt/qt_text.h"
#include "vcl/stdctrls.h"

namespace vcl::qt {

namespace {

// Layouts are designed as a Windows window's outer size; the client area is
// what a standard Windows frame leaves of it.
constexpr int kDesignFrameWidth = 16;
constexpr int kDesignFrameHeight = 38;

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

void QtFormWindow::SetBounds(int left, int top, int width, int height) {
  resize(std::max(1, width - kDesignFrameWidth), std::max(1, height - kDesignFrameHeight));
  move(left, top);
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

QtLabel::QtLabel(QtFormWindow& parent, TLabel& label) : QLabel(&parent), label_(label) {
  SetCaption(label.Caption());
  show();
}

void QtLabel::SetBounds(int left, int top, int width, int height) {
  move(left, top);
  if (!label_.AutoSize()) resize(width, height);
}

void QtLabel::SetCaption(const std::string& caption) {
  setText(ToQString(caption));
  if (label_.AutoSize()) adjustSize();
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

QWidget* WidgetOf(const TControl& control) { return dynamic_cast<QWidget*>(control.Native()); }

}  // namespace vcl::qt
