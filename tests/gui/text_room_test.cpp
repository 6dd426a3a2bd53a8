// The designed layout leaves its texts little room: measured in the font the
// window draws with, each must fit the box the design gives it.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <memory>
#include <string>
#include <vector>

#include "fixture_form.h"
#include "vcl/qt/qt_widgets.h"
#include "window_driver.h"

namespace {

using gui_testing::DismissBoxesDuring;
using gui_testing::FixtureWindow;
using MapValues = std::vector<testing_support::MapValue>;
using vcl::qt::WidgetOf;

// A grid cell's text starts this far in from its left edge and must end as
// far from its right one, as on the design platform.
constexpr int kCellTextInset = 2;

TEST(TextRoom, TheFormsFontIsDrawnAtItsDesignedCharacterHeight) {
  FixtureWindow window({});
  const QFontInfo drawn(WidgetOf(*window.form)->font());
  EXPECT_EQ(drawn.pixelSize(), 11) << "drawn in " << drawn.family().toStdString();
}

TEST(TextRoom, EachHeaderFitsItsColumn) {
  FixtureWindow window({});
  const TStringGrid& grid = *window.form->StringGrid1;
  const QWidget* cells = WidgetOf(grid);
  const QFontMetrics metrics = cells->fontMetrics();
  for (int col = 0; col < grid.ColCount(); ++col) {
    const std::string& header = grid.Cell(col, 0);
    EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(header)),
              grid.DefaultColWidth() - 2 * kCellTextInset)
        << "'" << header << "' in " << QFontInfo(cells->font()).family().toStdString();
  }
}

// The label sits near the window's right edge, which cuts what runs past it.
// The designed layout is as tight on Windows, where " Ports" of the largest
// counts is cut too; the number and "COM" must always show whole.
TEST(TextRoom, TheCountShowsItsNumberAndComForEveryCount) {
  // A map that cannot be opened leaves the label its designed caption.
  std::unique_ptr<FixtureWindow> window;
  DismissBoxesDuring([&] { window = std::make_unique<FixtureWindow>(MapValues{}, false); });
  const TLabel& label = *window->form->Label1;
  const QWidget* shown = WidgetOf(label);
  const int room = WidgetOf(*window->form)->width() - shown->x();

  const QFontMetrics metrics = shown->fontMetrics();
  EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(label.Caption())), room)
      << "the designed caption '" << label.Caption() << "'";
  for (int count = 0; count <= 255; ++count) {
    const QString whole = QString::number(count) + QStringLiteral(" COM");
    EXPECT_LE(metrics.horizontalAdvance(whole), room) << count;
  }
}

}  // namespace
