// The designed layout leaves its texts little room: measured in the font the
// window draws with, each must fit the box the design gives it.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <limits>
#include <memory>
#include <sstream>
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

// The count label sits near the window's right edge, which cuts what runs
// past it: whatever the count, the whole caption must show between the
// label's left and the client area's right edge, once the window is up in the
// frame its platform gives it, and the label must stay clear of the grid.
TEST(TextRoom, TheCountShowsWholeForEveryCount) {
  // A map that cannot be opened leaves the label its designed caption.
  std::unique_ptr<FixtureWindow> window;
  DismissBoxesDuring([&] { window = std::make_unique<FixtureWindow>(MapValues{}, false); });
  TLabel& label = *window->form->Label1;
  std::vector<std::string> captions = {label.Caption()};
  for (int count = 0; count <= 255; ++count) {
    captions.push_back(std::to_string(count) + " COM Ports");
  }
  window->form->Window().Show();
  const QWidget* form = WidgetOf(*window->form);
  const QWidget* shown = WidgetOf(label);
  const QRect grid = WidgetOf(*window->form->StringGrid1)->geometry();

  const QFontMetrics metrics = shown->fontMetrics();
  for (const std::string& caption : captions) {
    label.SetCaption(caption);
    const int width = metrics.horizontalAdvance(QString::fromStdString(caption));
    EXPECT_LE(width, form->width() - shown->x())
        << "'" << caption << "' in " << QFontInfo(shown->font()).family().toStdString() << ", from "
        << shown->x() << " in a client area " << form->width() << " wide";
    EXPECT_GE(shown->width(), width) << "'" << caption << "'";
    EXPECT_GT(shown->x(), grid.right()) << "'" << caption << "' over the grid";
  }

  // Every value is counted, and a count of four digits or more is wider than
  // the room beside the grid: the caption breaks into lines there, each of
  // which shows whole, clear of the grid and of the button below.
  const QRect button = WidgetOf(*window->form->Button1)->geometry();
  for (const int count : {1000, 10000, std::numeric_limits<int>::max()}) {
    const std::string caption = std::to_string(count) + " COM Ports";
    label.SetCaption(caption);
    const int flags =
        Qt::AlignLeft | (qobject_cast<const QLabel*>(shown)->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect drawn = metrics.boundingRect(QRect(0, 0, shown->width(), form->height()), flags,
                                             QString::fromStdString(caption));
    const QRect where = shown->geometry();
    std::ostringstream said;
    said << "'" << caption << "' drawn in " << drawn.width() << " x " << drawn.height()
         << ", the label at (" << where.x() << ", " << where.y() << ") " << where.width() << " x "
         << where.height() << " in a client area " << form->width() << " x " << form->height();
    EXPECT_LE(drawn.width(), where.width()) << said.str();
    EXPECT_LE(drawn.height(), where.height()) << said.str();
    EXPECT_TRUE(form->rect().contains(where)) << said.str() << ": it should be inside";
    EXPECT_GT(where.x(), grid.right()) << said.str() << ": over the grid";
    EXPECT_FALSE(where.intersects(button)) << said.str() << ": over the button";
  }
}

}  // namespace
