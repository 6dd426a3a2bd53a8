// What only the Qt back end shows: the client area the platform's own frame
// leaves of the designed outer size, the stand-in font, the icon, the scroll bars and where the
// window opens.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QScreen>

#include "fixture_form.h"
#include "vcl/qt/qt_widgets.h"

namespace {

using vcl::qt::WidgetOf;

TEST(QtMainWindow, TakesTheClientAreaAndFontOfTheDesignedWindow) {
  gui_testing::FixtureWindow window({});
  QWidget* top = WidgetOf(*window.form);
  ASSERT_NE(top, nullptr);
  window.form->Window().Show();
  // Offscreen draws a frame of its own, two pixels wide: not a Windows one.
  EXPECT_EQ(top->frameGeometry().size(), QSize(384, 278)) << "the designed outer size";
  EXPECT_EQ(top->size(), QSize(380, 274)) << "what offscreen's frame leaves of it";
  EXPECT_EQ(top->font().pixelSize(), 11);
  EXPECT_FALSE(top->windowIcon().isNull()) << "MAINICON is the window's icon";

  auto* grid = static_cast<QAbstractScrollArea*>(WidgetOf(*window.form->StringGrid1));
  EXPECT_EQ(grid->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(grid->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

TEST(QtMainWindow, OpensCentredOnTheScreen) {
  gui_testing::FixtureWindow window({});
  window.form->Window().Show();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(WidgetOf(*window.form)->pos(), QPoint(screen.x() + (screen.width() - 384) / 2,
                                                  screen.y() + (screen.height() - 278) / 2));
}

}  // namespace
