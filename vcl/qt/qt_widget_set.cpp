// The Qt 6 back end's factory: the one place that creates its native pieces.
#include "vcl/qt/qt_widget_set.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "vcl/qt/qt_call_queue.h"
#include "vcl/qt/qt_text.h"
#include "vcl/qt/qt_widgets.h"
#include "vcl/widget_set.h"

namespace vcl::qt {

namespace {

// Qt takes options of its own (-platform, -style, -reverse, …) from the
// command line it is given. The program reads no command line, so Qt is
// given only the program's name; its environment variables still apply.
int gArgc = 1;
char gProgramName[] = "quillmere";
char* gArgv[] = {gProgramName, nullptr};

std::string gNoDisplayMessage;

// What Qt says while it looks for a display, kept until we know whether it
// found one.
struct HeldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};
std::vector<HeldMessage> gHeldMessages;
QtMessageHandler gOuterHandler = nullptr;

void HoldStartUpMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    gHeldMessages.push_back({type, context.category, text});
    return;
  }
  // Qt could bring up no platform to show windows on and would abort next.
  std::fprintf(stderr, "%s\n", gNoDisplayMessage.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

// Brings Qt up; when it finds no display, ends the process as
// SetNoDisplayMessage says.
std::unique_ptr<QApplication> StartQt() {
  if (gNoDisplayMessage.empty()) return std::make_unique<QApplication>(gArgc, gArgv);
  gOuterHandler = qInstallMessageHandler(HoldStartUpMessage);
  auto app = std::make_unique<QApplication>(gArgc, gArgv);
  qInstallMessageHandler(gOuterHandler);
  for (const HeldMessage& held : gHeldMessages) {
    const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
    qt_message_output(held.type, context, held.text);
  }
  gHeldMessages.clear();
  return app;
}

// Qt puts a box over the window that is active, or in the middle of the work
// area; a notice comes up where the window does, centred on the whole primary
// screen, panels and task bars included.
class CentredBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);  // lays the box out, then places it
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (event->spontaneous() || screen == nullptr) return;
    const QRect area = screen->geometry();
    const QSize outer = frameGeometry().size();
    move(area.x() + (area.width() - outer.width()) / 2,
         area.y() + (area.height() - outer.height()) / 2);
  }
};

class QtWidgetSet final : public WidgetSetOf<QtFormWindow, QtLabel, QtButton, QtGrid> {
 public:
  void Initialize() override {
    // A host (a test, say) may have made the application already.
    if (QApplication::instance() == nullptr) StartApplication();
    calls_.Open();
  }

  void Shutdown() override {
    calls_.Close();
    app_.reset();
    busy_ = false;  // the override cursor went with the application
  }

  void ShowMessageBox(const std::string& caption, const std::string& text,
                      MessageKind kind) override {
    if (QApplication::instance() == nullptr) {
      // Nothing to show a box with (start-up failed before the application
      // came up): the terminal is the last place left to say it.
      std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
      return;
    }
    CentredBox box(kind == MessageKind::kError ? QMessageBox::Critical : QMessageBox::NoIcon,
                   ToQString(caption), ToQString(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);  // a port or value name is never markup
    box.exec();
  }

  void RunMessageLoop(NativeWindow& mainWindow) override {
    mainWindow.Show();
    QApplication::exec();
  }

  void Queue(std::function<void()> call) override { calls_.Add(std::move(call)); }

  // An override cursor shows over every window of the application, and a
  // window opened meanwhile (a box) takes it too.
  void SetCursor(Cursor cursor) override {
    const bool busy = cursor == Cursor::kBusy;
    if (busy == busy_ || QGuiApplication::instance() == nullptr) return;
    if (busy) {
      QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
      QGuiApplication::restoreOverrideCursor();
    }
    busy_ = busy;
  }

  std::string ExecutablePath() const override {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
  }

  std::optional<std::string> LoadResourceText(const std::string& name) const override {
    QFile file(QStringLiteral(":/resources/") + ToQString(name));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll().toStdString();
  }

  void SetClipboardText(const std::string& text) override {
    QGuiApplication::clipboard()->setText(ToQString(text));
  }

 private:
  void StartApplication() {
    app_ = StartQt();
    QApplication::setQuitOnLastWindowClosed(true);
    // The program's icon travels as MAINICON, like its form descriptions.
    // Its name tells no format, and Qt would load every image-format plugin
    // it has (three shared objects and a JPEG library, before the window
    // shows) to find one that knows it; it is a PNG, which Qt reads itself.
    QImageReader reader(QStringLiteral(":/resources/MAINICON"), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage icon = reader.read();
    if (!icon.isNull()) QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));
  }

  std::unique_ptr<QApplication> app_;
  CallQueue calls_;
  bool busy_ = false;
};

}  // namespace

void SetNoDisplayMessage(std::string line) { gNoDisplayMessage = std::move(line); }

}  // namespace vcl::qt

vcl::WidgetSet& vcl::TheWidgetSet() { return Instance<qt::QtWidgetSet>(); }
