/*
 * Builds the main form over a fixed device map and a scripted probe, then checks what its user
 * would see: the layout, the table, the tips and the message boxes. The form reads the map while
 * it is constructed, so the table and the count are ready before any click; Find then asks the
 * probe about the ports and ends in a box. Code that raises a box runs inside DismissBoxesDuring,
 * which gives back the boxes it met. The probe belongs to the form, and the tests change its
 * script between clicks to change what the next Find sees. State is read both from the form's own
 * controls and from the Qt widgets that WidgetOf finds for them.
 */
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include "fixture_form.h"
#include "modal_boxes.h"
#include "vcl/qt/qt_widgets.h"

namespace {

using gui_testing::DismissBoxesDuring;
using gui_testing::FixtureWindow;
using survey::HoldKind;
using testing_support::MapValue;
using vcl::qt::WidgetOf;

// COM3 comes before COM1 and there is no COM2. The tests build on both: a port's row is its
// number, so COM1 is in row 1, COM3 in row 3, and row 2 stays empty.
const std::vector<MapValue> kTwoPorts = {{"\\Device\\Serial2", "COM3"},
                                         {"\\Device\\Serial0", "COM1"}};

TEST(MainWindow, IsLaidOutAsItsDescriptionSays) {
  FixtureWindow window(kTwoPorts);
  TForm1& form = *window.form;

  QWidget* top = WidgetOf(form);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->windowTitle(), "Quillmere");
  EXPECT_EQ(top->size(), QSize(368, 240)) << "the client area a 384 x 278 Windows frame leaves";
  EXPECT_EQ(top->font().pixelSize(), 11);
  EXPECT_FALSE(top->windowIcon().isNull()) << "MAINICON is the window's icon";
  EXPECT_EQ(form.Position(), poScreenCenter);

  // Positions are relative to the client area. The grid ends at x = 297, and the button and the
  // label share the left edge 304 beside it.
  EXPECT_EQ(WidgetOf(*form.StringGrid1)->geometry(), QRect(0, 0, 297, 233));
  EXPECT_EQ(WidgetOf(*form.Button1)->geometry(), QRect(304, 32, 57, 25));
  EXPECT_EQ(WidgetOf(*form.Label1)->pos(), QPoint(304, 8));
  EXPECT_EQ(static_cast<QPushButton*>(WidgetOf(*form.Button1))->text(), "Find");
  EXPECT_EQ(form.StringGrid1->TabOrder(), 0);
  EXPECT_EQ(form.Button1->TabOrder(), 1);

  const TStringGrid& grid = *form.StringGrid1;
  EXPECT_EQ(grid.ColCount(), 3);
  EXPECT_EQ(grid.RowCount(), 256);
  EXPECT_EQ(grid.FixedRows(), 1);
  EXPECT_EQ(grid.FixedCols(), 1);
  // The tests below that aim at pixels depend on these two sizes: with a grid line of one pixel, a
  // column takes 91 pixels and a row 26.
  EXPECT_EQ(grid.DefaultColWidth(), 90);
  EXPECT_EQ(grid.DefaultRowHeight(), 25);
  auto* scrollArea = static_cast<QAbstractScrollArea*>(WidgetOf(grid));
  EXPECT_EQ(scrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(scrollArea->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

TEST(MainWindow, ConstructionFillsTheTableAndTheCount) {
  FixtureWindow window(kTwoPorts);
  const TStringGrid& grid = *window.form->StringGrid1;
  EXPECT_EQ(grid.Cell(0, 0), "COM Port");
  EXPECT_EQ(grid.Cell(1, 0), "Physical Location");
  EXPECT_EQ(grid.Cell(2, 0), "In Use");
  EXPECT_EQ(grid.Cell(0, 1), "COM1");
  EXPECT_EQ(grid.Cell(1, 1), "\\Device\\Serial0");
  // Cell takes the column first and then the row, so this is the port column of row 3.
  EXPECT_EQ(grid.Cell(0, 3), "COM3");
  EXPECT_EQ(grid.Cell(0, 2), "");
  EXPECT_EQ(window.form->Label1->Caption(), "2 COM Ports");
  // The caption has to reach the Qt label as well, not just the form's own property.
  EXPECT_EQ(static_cast<QLabel*>(WidgetOf(*window.form->Label1))->text(), "2 COM Ports");

  FixtureWindow empty({});
  EXPECT_EQ(empty.form->Label1->Caption(), "0 COM Ports");
}

TEST(MainWindow, AMapThatCannotBeOpenedIsANoticeBeforeTheWindowAppears) {
  // Declared outside the lambda because the box comes up while the form is being constructed, and
  // the finished window is still needed after the box is gone.
  std::unique_ptr<FixtureWindow> window;
  const auto boxes =
      DismissBoxesDuring([&] { window = std::make_unique<FixtureWindow>(kTwoPorts, false); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Open NG!!");
  EXPECT_EQ(boxes[0].caption, Application->Title());
  EXPECT_EQ(boxes[0].buttons.size(), 1u);
  EXPECT_FALSE(WidgetOf(*window->form)->isVisible());
  // The label keeps its placeholder, which tells a map that did not open from an empty one, whose
  // label says "0 COM Ports".
  EXPECT_EQ(window->form->Label1->Caption(), "--------------");
  EXPECT_EQ(window->form->StringGrid1->Cell(0, 1), "");

  // Find still works: it finds nothing and says so.
  const auto afterFind = DismissBoxesDuring([&] { window->form->Button1->Click(); });
  ASSERT_EQ(afterFind.size(), 1u);
  EXPECT_EQ(afterFind[0].text, "Completed!!");
}

TEST(MainWindow, FindWritesEveryStatusThenSaysCompletedEachTime) {
  FixtureWindow window(kTwoPorts);
  // Ports named here are refused by the probe; COM1 is not among them and so is found free.
  window.probe->busy = {"COM3"};
  auto* button = static_cast<QPushButton*>(WidgetOf(*window.form->Button1));
  const TStringGrid& grid = *window.form->StringGrid1;

  // Clicked through the Qt button, which also tests the way from the widget to the form's handler;
  // other tests call Click on the form's control.
  auto boxes = DismissBoxesDuring([&] { button->click(); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Completed!!");
  EXPECT_EQ(boxes[0].caption, Application->Title());
  EXPECT_EQ(boxes[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(boxes[0].buttons.size(), 1u);
  EXPECT_EQ(grid.Cell(2, 1), "is free");
  EXPECT_EQ(grid.Cell(2, 3), "in used");
  EXPECT_EQ(grid.Cell(2, 2), "") << "rows without a port stay empty";

  // COM3 is no longer refused, so its cell must change from "in used" to "is free"; a Find that
  // only filled empty cells would leave the old text.
  window.probe->busy = {};
  boxes = DismissBoxesDuring([&] { button->click(); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Completed!!");
  EXPECT_EQ(grid.Cell(2, 3), "is free") << "a second Find refreshes the column";
  EXPECT_EQ(grid.Cell(2, 2), "");
}

TEST(MainWindow, AnErrorInFindIsShownAndTheWindowCarriesOn) {
  FixtureWindow window(kTwoPorts);
  // The box shows this text with a full stop added. It is the only box: the error ends that Find,
  // so "Completed!!" does not follow.
  window.probe->failure = "Probe broke";
  const auto boxes = DismissBoxesDuring([&] { window.form->Button1->Click(); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Probe broke.");
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);

  window.probe->failure.clear();
  // If no box came up, at(0) throws and the test fails, where an index would read past the end.
  EXPECT_EQ(DismissBoxesDuring([&] { window.form->Button1->Click(); }).at(0).text, "Completed!!");
}

TEST(MainWindow, CellsCannotBeEditedByTheUser) {
  FixtureWindow window(kTwoPorts);
  QWidget* grid = WidgetOf(*window.form->StringGrid1);
  QWidget* viewport = static_cast<QAbstractScrollArea*>(grid)->viewport();
  // Column 1 starts at x = 91 and row 1 at y = 26, so this point lies 20 pixels across and 10 down
  // inside the cell that holds COM1's location.
  const QPoint locationOfCom1(91 + 20, 26 + 10);

  // The mouse goes to the viewport, which is what receives it in a scroll area, while the keys
  // below go to the grid itself.
  QTest::mouseDClick(viewport, Qt::LeftButton, {}, locationOfCom1);
  for (const int key : {Qt::Key_X, Qt::Key_F2, Qt::Key_Return, Qt::Key_Delete, Qt::Key_Backspace}) {
    QTest::keyClick(grid, static_cast<Qt::Key>(key));
  }
  QTest::keyClicks(grid, "typed");

  EXPECT_EQ(window.form->StringGrid1->Cell(1, 1), "\\Device\\Serial0");
  // The unchanged cell alone would not show this: an editor could be open with its text not yet
  // written back.
  EXPECT_TRUE(grid->findChildren<QLineEdit*>().isEmpty()) << "no editor is ever opened";
}

TEST(MainWindow, HeaderRowAndPortColumnStayFixedWhileScrolling) {
  FixtureWindow window(kTwoPorts);
  auto* grid = static_cast<QAbstractScrollArea*>(WidgetOf(*window.form->StringGrid1));
  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
  EXPECT_EQ(window.form->StringGrid1->TopRow(), window.form->StringGrid1->MaxTopRow());
  // The grid is 233 pixels high and so shows fewer than nine rows of 26; scrolled to the end, its
  // top row is far beyond 200.
  EXPECT_GT(window.form->StringGrid1->TopRow(), 200);

  const QImage shown = grid->viewport()->grab().toImage();
  const QColor face = grid->palette().color(QPalette::Button);
  const QColor base = grid->palette().color(QPalette::Base);
  // The point (80, 20) is in the header row and the port column. The next two lie in the fourth
  // row on screen, which starts at y = 78: x = 80 is still in the port column, while x = 170 is in
  // column 1, which runs from 91 to 180.
  EXPECT_EQ(shown.pixelColor(80, 20), face) << "the header row is still drawn on top";
  EXPECT_EQ(shown.pixelColor(80, 26 * 3 + 20), face) << "the port column is drawn as headers";
  EXPECT_EQ(shown.pixelColor(170, 26 * 3 + 20), base) << "other cells are not";
}

TEST(MainWindow, ControlsKeepTheirPlaceWhenTheWindowIsResized) {
  FixtureWindow window(kTwoPorts);
  QWidget* top = WidgetOf(*window.form);
  top->resize(800, 600);
  EXPECT_EQ(WidgetOf(*window.form->StringGrid1)->geometry(), QRect(0, 0, 297, 233));
  EXPECT_EQ(WidgetOf(*window.form->Button1)->geometry(), QRect(304, 32, 57, 25));
  // Now narrower than the button's left edge at 304: the button stays where it was, outside the
  // visible area, instead of moving in.
  top->resize(200, 100);
  EXPECT_EQ(WidgetOf(*window.form->Button1)->geometry(), QRect(304, 32, 57, 25));
}

// The tip Qt shows when the pointer rests on a cell of the grid.
std::string TipOverCell(const TStringGrid& grid, int col, int row) {
  auto* viewport = static_cast<QAbstractScrollArea*>(WidgetOf(grid))->viewport();
  // Uses where the cell is now, so the point is right for a scrolled grid too; the offset keeps it
  // inside the cell, off its lines.
  const QPoint at(grid.ColumnLeft(col) + 20, grid.RowTopNow(row) + 10);
  QHelpEvent event(QEvent::ToolTip, at, viewport->mapToGlobal(at));
  // Sent directly, so the tip is set when this returns and no hover delay has to pass. QToolTip
  // holds one text for the whole application, which is why it is read at once.
  QApplication::sendEvent(viewport, &event);
  return QToolTip::text().toStdString();
}

TEST(MainWindow, ARowsTipTellsWhatThePortIsAndAfterFindWhyItIsInUse) {
  FixtureWindow window(kTwoPorts, {{"\\Device\\Serial2", testing_support::FtdiAdapter()},
                                   {"\\Device\\Serial0", {"serial8250", std::nullopt, {}, {}}}});
  window.probe->busy = {"COM1", "COM3"};
  window.probe->holders["COM3"] = {{1234, "minicom", HoldKind::kOpen},
                                   {std::nullopt, "", HoldKind::kUnknown}};
  window.probe->holders["COM1"] = {{std::nullopt, "", HoldKind::kExclusive}};
  const TStringGrid& grid = *window.form->StringGrid1;

  const std::string adapter =
      "Product: FT232R USB UART\n"
      "Manufacturer: FTDI\n"
      "Serial number: A50285BI\n"
      "USB ID: 0403:6001\n"
      "Interface: 0\n"
      "Driver: ftdi_sio\n"
      "By id: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
      "By path: /dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
  EXPECT_EQ(TipOverCell(grid, 1, 3), adapter);
  EXPECT_EQ(TipOverCell(grid, 2, 1), "Driver: serial8250") << "any cell of the row";
  // Cells that should have no tip are asked through CellHint, since the text of a tip still
  // showing from another cell could be mistaken for theirs.
  EXPECT_EQ(grid.CellHint(0, 0), "") << "the header row has no tip";
  EXPECT_EQ(grid.CellHint(1, 2), "") << "nor has a row without a port";

  DismissBoxesDuring([&] { window.form->Button1->Click(); });
  // The reason is added below the details, and the holders are joined by a comma; one with neither
  // process nor name is called "unknown holder".
  EXPECT_EQ(TipOverCell(grid, 1, 3),
            adapter + "\nIn use: another program holds it: minicom (1234, open), unknown holder");
  EXPECT_EQ(grid.CellHint(0, 1), "Driver: serial8250\nIn use: another program holds it: exclusive");

  // What was said is that of the last Find: a port found free has no reason,
  // and what the pass could not see is told on every port.
  window.probe->busy = {"COM1"};
  window.probe->holders.clear();
  window.probe->view.gap = "2 processes could not be looked into";
  DismissBoxesDuring([&] { window.form->Button1->Click(); });
  // COM3 is no longer busy, so its "In use" line is gone, but the note about what could not be
  // seen is still told for it.
  EXPECT_EQ(TipOverCell(grid, 1, 3), adapter + "\nNote: 2 processes could not be looked into");
  EXPECT_EQ(grid.CellHint(0, 1),
            "Driver: serial8250\n"
            "In use: this user may not open it: only group 'dialout' may; be added to that group "
            "and log in again\n"
            "Note: 2 processes could not be looked into");
}

}  // namespace
