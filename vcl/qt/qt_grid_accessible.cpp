/*
 * Answers a screen reader's questions about the grid and tells it when something changes. Qt asks
 * GridFactory for an interface and gets a GridTableAccessible, which makes a GridCellAccessible
 * when a cell is first asked for and keeps it until the table goes. Grid rows count the fixed rows
 * and table rows do not, so FixedRows is added or taken away between the two. GridAnnouncer sends
 * events the other way, through Tell, naming a cell by its ChildIndex, the number that child()
 * turns back into the cell.
 */
#include "vcl/qt/qt_grid_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <utility>

#include "vcl/qt/qt_text.h"
#include "vcl/qt/qt_widgets.h"

namespace vcl::qt {

namespace {

// Children are numbered as a table's are read, headers first: the index of
// a cell is its place counted along the rows of the whole grid.
int ChildIndex(const TStringGrid& grid, int col, int row) { return row * grid.ColCount() + col; }

// One cell, in the grid's own coordinates: the fixed rows are its headers.
// Cells are no QObjects; each lives as long as its table's interface.
class GridCellAccessible final : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  GridCellAccessible(QtGrid* widget, int col, int row) : widget_(widget), col_(col), row_(row) {}

  // The null test comes first because Grid() goes through the widget, and the public methods that
  // read the grid ask isValid before they do. Negative places need no test, since CellOf makes no
  // such cell.
  bool isValid() const override {
    return !widget_.isNull() && col_ < Grid().ColCount() && row_ < Grid().RowCount();
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return widget_.isNull() ? nullptr : widget_->window()->windowHandle();
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return widget_.isNull() ? nullptr : QAccessible::queryAccessibleInterface(widget_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  QString text(QAccessible::Text kind) const override {
    if (!isValid()) return {};
    if (kind == QAccessible::Name) return ToQString(Grid().Cell(col_, row_));
    if (kind == QAccessible::Description) return ToQString(Grid().CellHint(col_, row_));
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}  // a user never edits a cell

  QRect rect() const override {
    if (!isValid()) return {};
    const Rect cell = Grid().CellRect(col_, row_);
    // CellRect counts from the viewport, which the frame sets in from the widget, and a reader
    // wants screen places: with the viewport at 300,200 a cell at 10,40 starts at 310,240.
    const QPoint origin = widget_->viewport()->mapToGlobal(QPoint(cell.left, cell.top));
    return {origin, QSize(cell.right - cell.left, cell.bottom - cell.top)};
  }
  QAccessible::Role role() const override {
    return isValid() && IsHeader() ? QAccessible::ColumnHeader : QAccessible::Cell;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    const TStringGrid& grid = Grid();
    // Only the rows below the fixed ones scroll out of sight: with one fixed row, TopRow 5 and 10
    // rows visible, 5 to 14 are on screen, 4 and 15 are not.
    if (row_ >= grid.FixedRows() &&
        (row_ < grid.TopRow() || row_ >= grid.TopRow() + grid.VisibleRowCount())) {
      state.offscreen = true;
    }
    if (IsHeader()) return state;
    state.readOnly = true;
    state.selectable = true;
    state.focusable = true;
    state.selected = CellSelected(grid, col_, row_);
    // The cursor's cell stays active while another widget has the focus; it is focused only with
    // the grid.
    if (col_ == grid.Col() && row_ == grid.Row()) {
      state.active = true;
      state.focused = widget_->hasFocus();
    }
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type != QAccessible::TableCellInterface || !isValid() || IsHeader()) return nullptr;
    // The cast matters: the caller gets a void pointer and reads it as this second base, which
    // does not start where the object does.
    return static_cast<QAccessibleTableCellInterface*>(this);
  }

  bool isSelected() const override { return isValid() && CellSelected(Grid(), col_, row_); }
  QList<QAccessibleInterface*> columnHeaderCells() const override {
    QList<QAccessibleInterface*> headers;
    QAccessibleInterface* table = parent();
    if (table == nullptr || !isValid()) return headers;
    for (int row = 0; row < Grid().FixedRows(); ++row) {
      headers.append(table->child(ChildIndex(Grid(), col_, row)));
    }
    return headers;
  }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return col_; }
  // Grid row 3 under one fixed row is table row 2; a header comes out below zero.
  int rowIndex() const override { return isValid() ? row_ - Grid().FixedRows() : -1; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

  bool Of(const QtGrid* widget) const { return widget_.data() == widget; }
  int Col() const { return col_; }
  int Row() const { return row_; }

 private:
  const TStringGrid& Grid() const { return widget_->Grid(); }
  bool IsHeader() const { return row_ < Grid().FixedRows(); }

  // Becomes null when the widget is destroyed, so a cell asked after that answers as invalid
  // instead of reaching through a dead pointer.
  QPointer<QtGrid> widget_;
  int col_;
  int row_;
};

// The grid's rows below the headers are the table's rows, all its columns
// the table's columns: the port column is read as the first of them.
class GridTableAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit GridTableAccessible(QtGrid* widget)
      : QAccessibleWidget(widget, QAccessible::Table), widget_(*widget) {}
  ~GridTableAccessible() override {
    // Cells have no QObject whose end would make Qt drop them, so the table must delete those it
    // registered.
    for (const QAccessible::Id id : std::as_const(cells_))
      QAccessible::deleteAccessibleInterface(id);
  }

  // The cell's interface, made on first asking; nothing outside the grid.
  QAccessibleInterface* CellOf(int col, int row) const {
    const TStringGrid& grid = Grid();
    if (col < 0 || col >= grid.ColCount() || row < 0 || row >= grid.RowCount()) return nullptr;
    // Past the bounds check each cell has its own index, good as a key while the column count
    // stays. Looking there first gives a reader the same interface for the same cell each time.
    const int index = ChildIndex(grid, col, row);
    if (const auto found = cells_.constFind(index); found != cells_.constEnd()) {
      return QAccessible::accessibleInterface(*found);
    }
    auto* cell = new GridCellAccessible(&widget_, col, row);
    cells_.insert(index, QAccessible::registerAccessibleInterface(cell));
    return cell;
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name && widget_.accessibleName().isEmpty()) {
      return ToQString(Grid().AccessibleName());
    }
    return QAccessibleWidget::text(kind);
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // The cells stand in for the scroll area's own parts: a reader scrolls
  // by moving through them.
  int childCount() const override { return Grid().ColCount() * Grid().RowCount(); }
  QAccessibleInterface* child(int index) const override {
    const int cols = Grid().ColCount();
    // This also keeps a grid without columns from dividing by zero, its child count being 0. With
    // 4 columns, child 9 is column 1 of row 2, and ChildIndex leads back: 2 * 4 + 1.
    if (index < 0 || index >= childCount()) return nullptr;
    return CellOf(index % cols, index / cols);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* cell = dynamic_cast<const GridCellAccessible*>(child);
    if (cell == nullptr || !cell->Of(&widget_)) return -1;
    return ChildIndex(Grid(), cell->Col(), cell->Row());
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint at = widget_.viewport()->mapFromGlobal(QPoint(x, y));
    int col = 0;
    int row = 0;
    if (!Grid().CellAt(at.x(), at.y(), col, row)) return nullptr;
    return CellOf(col, row);
  }
  QAccessibleInterface* focusChild() const override {
    return widget_.hasFocus() ? CellOf(Grid().Col(), Grid().Row()) : nullptr;
  }

  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    // Without this test row -1 would pass as a header: with one fixed row it becomes grid row 0,
    // which CellOf accepts. The column is left to CellOf.
    if (row < 0 || row >= rowCount()) return nullptr;
    return CellOf(column, row + Grid().FixedRows());
  }
  int selectedCellCount() const override { return static_cast<int>(selectedCells().size()); }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> cells;
    const TStringGrid& grid = Grid();
    const TGridRect& selection = grid.Selection();
    for (int row = selection.Top; row <= selection.Bottom; ++row) {
      for (int col = 0; col < grid.ColCount(); ++col) {
        if (CellSelected(grid, col, row)) cells.append(CellOf(col, row));
      }
    }
    return cells;
  }
  QString columnDescription(int column) const override {
    return Grid().FixedRows() > 0 ? ToQString(Grid().Cell(column, 0)) : QString();
  }
  QString rowDescription(int row) const override {
    return Grid().FixedCols() > 0 ? ToQString(Grid().Cell(0, row + Grid().FixedRows())) : QString();
  }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
  int columnCount() const override { return Grid().ColCount(); }
  int rowCount() const override { return Grid().RowCount() - Grid().FixedRows(); }
  // Only rows are ever selected whole; a column never is.
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override {
    QList<int> rows;
    // Empty unless whole rows are selected. Then a Selection from 3 to 5 under one fixed row gives
    // 2, 3 and 4.
    if (!Grid().RowsSelected()) return rows;
    for (int row = Grid().Selection().Top; row <= Grid().Selection().Bottom; ++row) {
      rows.append(row - Grid().FixedRows());
    }
    return rows;
  }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override {
    return Grid().RowsSelected() && CellSelected(Grid(), 0, row + Grid().FixedRows());
  }
  bool selectRow(int row) override {
    if (row < 0 || row >= rowCount()) return false;
    widget_.Grid().SelectRows(row + Grid().FixedRows(), row + Grid().FixedRows());
    return true;
  }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  // The grid's shape is its description's and never changes.
  void modelChange(QAccessibleTableModelChangeEvent*) override {}

 private:
  const TStringGrid& Grid() const { return widget_.Grid(); }

  QtGrid& widget_;
  mutable QHash<int, QAccessible::Id> cells_;
};

QAccessibleInterface* GridFactory(const QString&, QObject* object) {
  // Qt offers other objects here too; nullptr leaves those to its other factories. The interface
  // made here belongs to Qt, which deletes it when the widget goes.
  if (auto* grid = dynamic_cast<QtGrid*>(object)) return new GridTableAccessible(grid);
  return nullptr;
}

Announcements gListener = nullptr;

// Nothing is worked out for a reader when none listens.
bool Listened() { return gListener != nullptr || QAccessible::isActive(); }

// The callers keep the event on their stack, so a listener may use the pointer only during the
// call.
void Tell(QAccessibleEvent& event) {
  if (gListener != nullptr) {
    gListener(&event);
  } else {
    QAccessible::updateAccessibility(&event);
  }
}

void Announce(QtGrid& widget, QAccessible::Event type, int child) {
  QAccessibleEvent event(&widget, type);
  // A cell is no QObject an event could point at, so the event carries the grid and the child's
  // number.
  event.setChild(child);
  Tell(event);
}

}  // namespace

void InstallGridAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(&GridFactory);
    return true;
  }();
  static_cast<void>(installed);
}

Announcements SetAnnouncements(Announcements listener) {
  return std::exchange(gListener, listener);
}

void GridAnnouncer::Changed() {
  const TStringGrid& grid = widget_.Grid();
  // Looked at even when nobody listens, so the watch keeps up and a reader that starts later is
  // not told of old moves.
  const GridMoves moves = watch_.Look(grid);
  if (!Listened()) return;
  const int current = ChildIndex(grid, grid.Col(), grid.Row());
  // A cursor that moves in a grid without the focus must not draw the reader there.
  if (moves.cursor && widget_.hasFocus()) Announce(widget_, QAccessible::Focus, current);
  if (!moves.selection) return;
  if (OneCellSelected(grid)) {
    Announce(widget_, QAccessible::Selection, current);
  } else {
    // With no child set, the event is about the grid as a whole, and the reader can ask the table
    // what is selected.
    QAccessibleEvent event(&widget_, QAccessible::SelectionWithin);
    Tell(event);
  }
}

void GridAnnouncer::Focused() {
  if (!Listened()) return;
  const TStringGrid& grid = widget_.Grid();
  // Said even if the cursor has not moved, which Changed() would pass over in silence.
  Announce(widget_, QAccessible::Focus, ChildIndex(grid, grid.Col(), grid.Row()));
}

void GridAnnouncer::CellTextChanged(int col, int row) {
  if (!Listened()) return;
  Announce(widget_, QAccessible::NameChanged, ChildIndex(widget_.Grid(), col, row));
}

}  // namespace vcl::qt
