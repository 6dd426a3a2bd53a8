// Where the window comes up, on Qt's X11 platform under a virtual X server
// (xvfb-run) whose root window announces a work area smaller than the screen,
// as a desktop with a panel and a task bar does. The offscreen platform has
// no work area of its own, so it cannot tell the two apart.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "fixture_form.h"
#include "vcl/dialogs.h"
#include "vcl/forms.h"
#include "vcl/qt/qt_widgets.h"

namespace {

using gui_testing::FixtureWindow;

TEST(Placement, TheWindowIsCentredOnTheWholeScreenNotOnItsWorkArea) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect whole = screen->geometry();
  ASSERT_NE(screen->availableGeometry(), whole) << "the work area fixture did not take";

  FixtureWindow window(std::vector<testing_support::MapValue>{{"\\Device\\Serial0", "COM1"}});
  window.form->Window().Show();
  QWidget* shown = vcl::qt::WidgetOf(*window.form);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(shown))
      << "the X server never exposed the window in Qt's 5 s; it was "
      << (shown->isVisible() ? "visible" : "hidden") << " at " << shown->x() << ", " << shown->y();
  // As pairs, so a failure prints the coordinates.
  EXPECT_EQ(std::pair(shown->x(), shown->y()), std::pair(whole.x() + (whole.width() - 384) / 2,
                                                         whole.y() + (whole.height() - 278) / 2))
      << "the designed 384 x 278 window, centred on the " << whole.width() << " x "
      << whole.height() << " screen";
  // No window manager draws a frame around it here, so the whole designed
  // size is the client area.
  EXPECT_EQ(shown->frameGeometry().size(), QSize(384, 278));
  EXPECT_EQ(shown->size(), QSize(384, 278));
  shown->close();
}

// Qt puts a box in the middle of the work area, or over the active window; a
// notice comes up where the window does, centred on the whole screen.
TEST(Placement, NoticesAreCentredOnTheWholeScreenNotOnItsWorkArea) {
  const QRect whole = QGuiApplication::primaryScreen()->geometry();
  ASSERT_NE(QGuiApplication::primaryScreen()->availableGeometry(), whole)
      << "the work area fixture did not take";

  for (const bool overTheWindow : {false, true}) {
    SCOPED_TRACE(overTheWindow ? "over the window" : "before the window is up");
    FixtureWindow window(std::vector<testing_support::MapValue>{{"\\Device\\Serial0", "COM1"}});
    QWidget* shown = vcl::qt::WidgetOf(*window.form);
    if (overTheWindow) {
      window.form->Window().Show();
      shown->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(shown))
          << "the X server never exposed the window in Qt's 5 s; it was "
          << (shown->isVisible() ? "visible" : "hidden") << " at " << shown->x() << ", "
          << shown->y();
    }
    std::vector<QRect> boxes;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&boxes] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      boxes.push_back(box->frameGeometry());
      box->buttons().front()->click();
    });
    poll.start();
    ShowMessage("Completed!!");
    poll.stop();
    ASSERT_EQ(boxes.size(), 1u);
    const QRect& box = boxes[0];
    EXPECT_EQ(std::pair(box.x(), box.y()),
              std::pair(whole.x() + (whole.width() - box.width()) / 2,
                        whole.y() + (whole.height() - box.height()) / 2))
        << "the " << box.width() << " x " << box.height() << " box, centred on the "
        << whole.width() << " x " << whole.height() << " screen";
    shown->close();
  }
}

// Announces a work area that leaves a panel on the left, one at the top and a
// task bar at the bottom. The connection stays open for the whole run: a
// server whose last client leaves starts afresh and forgets the property.
xcb_connection_t* AnnounceSmallerWorkArea() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) return nullptr;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const char name[] = "_NET_WORKAREA";
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name),
                            nullptr),
      &std::free);
  if (!atom) return nullptr;
  const uint32_t left = 80, top = 64, bottom = 40;
  const uint32_t area[] = {left, top, screen->width_in_pixels - left,
                           screen->height_in_pixels - top - bottom};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, screen->root, atom->atom,
                      XCB_ATOM_CARDINAL, 32, 4, area);
  // A round trip, so the property is set before Qt asks for it.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  return connection;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  xcb_connection_t* connection = AnnounceSmallerWorkArea();
  if (connection == nullptr) {
    std::fprintf(stderr, "placement_tests: needs an X display (run it under xvfb-run)\n");
    return 1;
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", /*overwrite=*/1);
  Application->Initialize();
  const int result = RUN_ALL_TESTS();
  Application->Shutdown();
  xcb_disconnect(connection);
  return result;
}
