// The Qt 6 Widgets counterparts of the form, label, button and grid. Each is
// the QWidget itself, so a control's native widget is destroyed with it.
#pragma once

#include <QAbstractScrollArea>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "vcl/widget_set.h"

class TControl;
class TForm;
class TLabel;
class TButton;
class TStringGrid;
class QHelpEvent;

namespace vcl::qt {

class QtFormWindow final : public QWidget, public NativeWindow {
 public:
  explicit QtFormWindow(TForm& form);

  void SetBounds(int left, int top, int width, int height) override;
  void SetCaption(const std::string& caption) override;
  void Show() override;
  bool IsShown() const override { return isVisible(); }
  // The client area's width at the designed outer size, in the frame the
  // window manager gives the window, whatever size a user has made it since.
  int DesignedClientWidth() const;

 protected:
  bool event(QEvent* event) override;
  // A key none of the controls took comes up to the window.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FitFrame();

  TForm& form_;
  QSize outer_;
  QMargins fittedFrame_;
  bool fitted_ = false;
};

class QtLabel final : public QLabel, public NativeLabel {
 public:
  QtLabel(QtFormWindow& parent, TLabel& label);
  void SetBounds(int left, int top, int width, int height) override;
  void SetCaption(const std::string& caption) override;
  void SetHint(const std::string& hint) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Place();

  QtFormWindow& form_;
  TLabel& label_;
};

class QtButton final : public QPushButton, public NativeButton {
 public:
  QtButton(QtFormWindow& parent, TButton& button);
  void SetBounds(int left, int top, int width, int height) override;
  void SetCaption(const std::string& caption) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class QtGrid final : public QAbstractScrollArea, public NativeGrid {
 public:
  QtGrid(QtFormWindow& parent, TStringGrid& grid);
  void SetBounds(int left, int top, int width, int height) override;
  void Invalidate() override;
  int TextWidth(const std::string& text) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void SyncScrollBar();
  void ShowHint(QHelpEvent& event);

  TStringGrid& grid_;
  bool syncing_ = false;
};

// The QWidget that shows a control, for tests and tooling.
QWidget* WidgetOf(const TControl& control);

}  // namespace vcl::qt
