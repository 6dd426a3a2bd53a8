// What a screen reader reads of the window through Qt's accessibility
// interfaces: the grid as a table of every port number, its headers and
// cells, their hints as descriptions, and what it is told as the cursor
// moves and Find writes.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QWidget>
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "fixture_form.h"
#include "vcl/qt/qt_widgets.h"
#include "window_driver.h"

namespace {

using gui_testing::DismissBoxesDuring;
using gui_testing::FixtureWindow;
using gui_testing::Key;
using gui_testing::kTwoPorts;
using vcl::qt::WidgetOf;

// Goes from the control to its Qt widget and asks Qt for that widget's interface. Qt keeps and
// owns what it returns, so the tests hold plain pointers, delete nothing, and can compare two
// interfaces by address.
QAccessibleInterface* Accessible(const TControl& control) {
  return QAccessible::queryAccessibleInterface(WidgetOf(control));
}

// A missing interface reads as "(none)", which keeps it apart from a cell that exists but has an
// empty name: the checks below that expect "" fail if the cell itself is missing.
std::string Name(QAccessibleInterface* iface) {
  return iface == nullptr ? "(none)" : iface->text(QAccessible::Name).toStdString();
}

// A copy of the parts of an event that the tests compare, since the event itself need not outlive
// the call that delivers it. A child of -1 means the object as a whole, not one of its cells.
struct Told {
  QAccessible::Event type;
  QObject* object;
  int child;
  bool operator==(const Told&) const = default;
};

// Lets PrintToString show a list of these in a failure message. The type is written in hex, and
// the stream is set back to decimal before the child index, which is to be read against ChildOf.
std::ostream& operator<<(std::ostream& out, const Told& told) {
  return out << "event 0x" << std::hex << told.type << std::dec << " child " << told.child;
}

// What the grid tells a reader while this lives, heard where a reader's
// bridge would hear it: no platform here has one.
class Listening {
 public:
  // The list is static and outlives each listener, so it is emptied before the hook goes in;
  // otherwise a test could find events that an earlier one left behind.
  Listening() {
    heard_.clear();
    previous_ = vcl::qt::SetAnnouncements(&Hear);
  }
  ~Listening() { vcl::qt::SetAnnouncements(previous_); }
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;

  const std::vector<Told>& Heard() const { return heard_; }
  void Forget() { heard_.clear(); }
  bool Heard(const Told& told) const {
    return std::find(heard_.begin(), heard_.end(), told) != heard_.end();
  }

 private:
  // Static, so that its address can serve as the hook, which is why the list it fills is static
  // too. It does not pass the event on to the hook it replaced.
  static void Hear(QAccessibleEvent* event) {
    heard_.push_back({event->type(), event->object(), event->child()});
  }
  static inline std::vector<Told> heard_;
  vcl::qt::Announcements previous_ = nullptr;
};

// Where a grid cell is among the table's children: headers first, a row at
// a time.
int ChildOf(const TStringGrid& grid, int col, int row) { return row * grid.ColCount() + col; }

TEST(AccessibleGrid, ReadsAsATableOfEveryPortNumberUnderItsHeaders) {
  FixtureWindow window(kTwoPorts);
  window.form->Window().Show();
  const TStringGrid& grid = *window.form->StringGrid1;
  QAccessibleInterface* table = Accessible(grid);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->role(), QAccessible::Table);
  EXPECT_EQ(Name(table), "Serial ports");
  QAccessibleTableInterface* cells = table->tableInterface();
  ASSERT_NE(cells, nullptr) << "the grid answers as a table";
  EXPECT_EQ(cells->rowCount(), 255) << "a row for each port number, headers apart";
  EXPECT_EQ(cells->columnCount(), 3);

  const std::vector<std::string> headers = {"COM Port", "Physical Location", "In Use"};
  for (int column = 0; column < 3; ++column) {
    SCOPED_TRACE("column " + std::to_string(column));
    QAccessibleInterface* cell = cells->cellAt(0, column);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->tableCellInterface(), nullptr);
    const QList<QAccessibleInterface*> heads = cell->tableCellInterface()->columnHeaderCells();
    ASSERT_EQ(heads.size(), 1);
    EXPECT_EQ(heads[0]->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(Name(heads[0]), headers[column]);
    EXPECT_EQ(cells->columnDescription(column).toStdString(), headers[column]);
    // Headers take the children of grid row 0, so a header's index is just its column: 0, 1, 2.
    EXPECT_EQ(table->indexOfChild(heads[0]), column) << "headers are the first children";
  }

  // COM1's row: the first of the table's.
  EXPECT_EQ(Name(cells->cellAt(0, 0)), "COM1");
  // The table interface takes row then column and leaves the header row out, while the grid takes
  // column then row and counts it. So cellAt(0, 1) here is the cell that CellHint(1, 1) asks about
  // below.
  QAccessibleInterface* location = cells->cellAt(0, 1);
  EXPECT_EQ(Name(location), "\\Device\\Serial0");
  EXPECT_EQ(location->role(), QAccessible::Cell);
  EXPECT_EQ(location->tableCellInterface()->rowIndex(), 0);
  EXPECT_EQ(location->tableCellInterface()->columnIndex(), 1);
  EXPECT_EQ(location->tableCellInterface()->table(), table);
  const std::string hint = grid.CellHint(1, 1);
  // With an empty hint, the comparison below would also hold for a cell that has no description at
  // all.
  ASSERT_FALSE(hint.empty());
  EXPECT_EQ(location->text(QAccessible::Description).toStdString(), hint)
      << "what the tip says, a reader reads";
  EXPECT_EQ(Name(cells->cellAt(0, 2)), "") << "no status before Find";
  EXPECT_EQ(Name(cells->cellAt(1, 0)), "") << "COM2's row holds no port";
  EXPECT_EQ(Name(cells->cellAt(2, 0)), "COM3");
  // Rows run from 0 to 254 and columns from 0 to 2, so this look and the next are each one past
  // the end.
  EXPECT_EQ(cells->cellAt(255, 0), nullptr);
  EXPECT_EQ(cells->cellAt(0, 3), nullptr);

  // Unlike rowCount, the children include the header row: 255 + 1 rows of 3 cells, 768 in all.
  EXPECT_EQ(table->childCount(), 256 * 3);
  // Grid column 1, row 1 is child 1 * 3 + 1 = 4. The two checks go both ways, from index to cell
  // and back.
  EXPECT_EQ(table->child(ChildOf(grid, 1, 1)), location);
  EXPECT_EQ(table->indexOfChild(location), ChildOf(grid, 1, 1));
  EXPECT_EQ(location->parent(), table);
  EXPECT_TRUE(location->state().selected) << "the window opens on COM1's location";
  EXPECT_FALSE(cells->cellAt(2, 1)->state().selected);
}

TEST(AccessibleGrid, TheLabelAndFindKeepTheirNames) {
  FixtureWindow window(kTwoPorts);
  window.form->Window().Show();
  EXPECT_EQ(Name(Accessible(*window.form->Button1)), "Find");
  EXPECT_EQ(Accessible(*window.form->Button1)->role(), QAccessible::Button);
  EXPECT_EQ(Name(Accessible(*window.form->Label1)), gui_testing::TextOf(*window.form->Label1));
}

TEST(AccessibleGrid, TellsOfEachStatusFindWrites) {
  FixtureWindow window(kTwoPorts);
  window.probe->busy = {"COM3"};
  const TStringGrid& grid = *window.form->StringGrid1;
  gui_testing::ShowActive(*window.form);
  // Starts after the window is shown and active, so the list holds what Find causes and not what
  // showing the window did.
  Listening listening;
  const auto boxes = DismissBoxesDuring([&] { gui_testing::FindAndWait(*window.form); });
  ASSERT_EQ(boxes.size(), 1u);

  QAccessibleTableInterface* cells = Accessible(grid)->tableInterface();
  ASSERT_NE(cells, nullptr) << "the grid answers as a table";
  EXPECT_EQ(Name(cells->cellAt(0, 2)), "is free");
  EXPECT_EQ(Name(cells->cellAt(2, 2)), "in used");
  QObject* widget = WidgetOf(grid);
  // The status column is 2, so COM1 in row 1 is child 5, COM3 in row 3 is child 11, and the empty
  // row 2 between them is child 8.
  EXPECT_TRUE(listening.Heard({QAccessible::NameChanged, widget, ChildOf(grid, 2, 1)}))
      << ::testing::PrintToString(listening.Heard());
  EXPECT_TRUE(listening.Heard({QAccessible::NameChanged, widget, ChildOf(grid, 2, 3)}));
  EXPECT_FALSE(listening.Heard({QAccessible::NameChanged, widget, ChildOf(grid, 2, 2)}))
      << "a row without a port stays as it was";
}

TEST(AccessibleGrid, FollowsTheCursorAndTheSelection) {
  FixtureWindow window(kTwoPorts);
  const TStringGrid& grid = *window.form->StringGrid1;
  gui_testing::ShowActive(*window.form);
  gui_testing::Focus(grid);
  QAccessibleInterface* table = Accessible(grid);
  ASSERT_NE(table->tableInterface(), nullptr) << "the grid answers as a table";
  EXPECT_EQ(table->focusChild(), table->tableInterface()->cellAt(0, 1))
      << "the focused grid's reader is at its current cell";
  // The comparison above would also pass if both sides were null; this rules that out before the
  // pointer is used.
  ASSERT_NE(table->focusChild(), nullptr);
  EXPECT_TRUE(table->focusChild()->state().focused);

  Listening listening;
  QObject* widget = WidgetOf(grid);
  // From COM1's row the cursor passes over the empty row 2 and lands on COM3's, in the same
  // column: child 3 * 3 + 1 = 10.
  gui_testing::TypeKey(*window.form, Key::kCtrlDown);
  ASSERT_EQ(grid.Row(), 3);
  EXPECT_TRUE(listening.Heard({QAccessible::Focus, widget, ChildOf(grid, 1, 3)}))
      << ::testing::PrintToString(listening.Heard());
  EXPECT_TRUE(listening.Heard({QAccessible::Selection, widget, ChildOf(grid, 1, 3)}));
  EXPECT_EQ(Name(table->focusChild()), "\\Device\\Serial2");

  // Drops what the last key caused, so that only the next one can satisfy the check.
  listening.Forget();
  gui_testing::TypeKey(*window.form, Key::kCtrlA);
  EXPECT_TRUE(listening.Heard({QAccessible::SelectionWithin, widget, -1}))
      << ::testing::PrintToString(listening.Heard());
  QAccessibleTableInterface* cells = table->tableInterface();
  // The interface's rows start at 0, so these are grid rows 1 to 3. COM2's row holds no port but
  // lies between the two, and is selected with them.
  EXPECT_EQ(cells->selectedRows(), QList<int>({0, 1, 2})) << "from COM1's row to COM3's";
  EXPECT_TRUE(cells->isRowSelected(2));
  EXPECT_FALSE(cells->isRowSelected(3));
  EXPECT_TRUE(cells->cellAt(0, 0)->state().selected) << "a whole row, its port included";
  // Three rows of three columns.
  EXPECT_EQ(cells->selectedCellCount(), 9);

  listening.Forget();
  gui_testing::TypeKey(*window.form, Key::kCtrlC);
  EXPECT_TRUE(listening.Heard().empty())
      << "a copy moves nothing: " << ::testing::PrintToString(listening.Heard());
}

}  // namespace
