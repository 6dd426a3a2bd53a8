/*
 * Turns pointer, key, wheel and scroll bar input into a new selection or scroll position, and
 * draws the cells from that state. Input that selects ends in MoveTo or MoveToRow, which set the
 * current cell, anchor and selection together, scroll the row into view and ask for a repaint
 * through Changed. Scrolling goes through SetTopRow, which clamps the request, so callers may
 * overshoot. Cells lie row by row in one vector, so a new column or row count has to be followed
 * by Resize. Hit testing and painting share one pitch, the scaled cell size plus the grid line,
 * and must keep doing so to agree.
 */
#include "vcl/grids.h"

#include <algorithm>
#include <iterator>

#include "vcl/widget_set.h"

namespace {

constexpr int kTextInset = 2;  // where a cell's text starts, as on the design platform
constexpr int kWheelNotch = 120;
constexpr int kWheelRows = 3;

// A tab or a line end inside a cell would split it in the paste: each is
// copied as a space, so that every cell stays in its place in the block.
void AppendCell(std::string& text, const std::string& cell) {
  for (const char c : cell) text += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
}

}  // namespace

std::optional<GridKey> GridKeyFor(std::span<const GridKeyCode> table, int native) {
  // The first match wins, so a native code listed twice gives its earlier key.
  for (const GridKeyCode& entry : table) {
    if (entry.native == native) return entry.key;
  }
  return std::nullopt;
}

// The default counts need their storage at once: 5 by 5 makes 25 empty cells, without which Cell
// would index an empty vector.
TStringGrid::TStringGrid(TComponent* owner) : TControl(owner) { Resize(); }

std::string TStringGrid::Cell(int col, int row) const {
  if (col < 0 || col >= colCount_ || row < 0 || row >= rowCount_) return {};
  // Row by row: with 5 columns, column 2 of row 3 is element 3 * 5 + 2 = 17.
  return cells_[static_cast<std::size_t>(row) * colCount_ + col];
}

void TStringGrid::SetCell(int col, int row, const std::string& text) {
  if (col < 0 || col >= colCount_ || row < 0 || row >= rowCount_) {
    throw EGridError("Grid index out of range");
  }
  std::string& cell = cells_[static_cast<std::size_t>(row) * colCount_ + col];
  // Writing the same text again costs no repaint, so an owner may refill the grid freely.
  if (cell == text) return;
  cell = text;
  Changed();
}

void TStringGrid::SetOnCellHint(std::function<std::string(int col, int row)> hint) {
  onCellHint_ = std::move(hint);
}

std::string TStringGrid::CellHint(int col, int row) const {
  // The range is checked before the owner is asked, so its handler is not called for a cell that
  // does not exist.
  if (!onCellHint_ || col < 0 || col >= colCount_ || row < 0 || row >= rowCount_) return {};
  return onCellHint_(col, row);
}

std::string TStringGrid::CellTip(int col, int row) const {
  const std::string hint = CellHint(col, row);
  if (!CellClipped(col, row)) return hint;
  // A clipped cell without a hint still gets a tip, its full text alone.
  return hint.empty() ? Cell(col, row) : Cell(col, row) + "\n" + hint;
}

bool TStringGrid::CellClipped(int col, int row) const {
  const auto* native = static_cast<const vcl::NativeGrid*>(Native());
  if (native == nullptr) return false;
  const std::string text = Cell(col, row);
  // The inset comes off both sides, as in PaintCell: a column 64 wide leaves 60 pixels, so a text
  // of 60 fits and one of 61 is clipped.
  return !text.empty() && native->TextWidth(text) > ColWidthNow() - 2 * kTextInset;
}

void TStringGrid::SetPixelsPerInch(int pixelsPerInch) {
  pixelsPerInch_ = std::max(1, pixelsPerInch);
  // Another density changes how many rows fit and so the furthest top row; setting the same row
  // again clamps it to the new limit.
  SetTopRow(topRow_);
}

void TStringGrid::SetClientHeight(int height) {
  clientHeight_ = std::max(0, height);
  SetTopRow(topRow_);
}

int TStringGrid::RowTopNow(int row) const {
  const int pitch = RowHeightNow() + GridLineWidth();
  if (row < fixedRows_) return row * pitch;
  // With a pitch of 25, one fixed row and topRow_ 4, row 4 is drawn at 25, right below the header,
  // and row 6 at 75.
  return (fixedRows_ + row - topRow_) * pitch;
}

int TStringGrid::RowsExtent() const { return RowTopNow(rowCount_); }

int TStringGrid::VisibleRowCount() const {
  const int pitch = RowHeightNow() + GridLineWidth();
  const int room = clientHeight_ - fixedRows_ * pitch;
  // The pitch is at least the one-pixel line, so the division is defined. A client height of 130
  // with one fixed row and a pitch of 25 leaves 105, which is 4 whole rows; a client area shorter
  // than the fixed rows gives a negative room, clamped to 0.
  return std::clamp(room / pitch, 0, rowCount_ - fixedRows_);
}

bool TStringGrid::CellAt(int x, int y, int& col, int& row) const {
  if (x < 0 || y < 0 || x >= ColumnsExtent()) return false;
  const int pitch = RowHeightNow() + GridLineWidth();
  // A grid line belongs to the cell before it, as the pitch includes the line.
  col = x / (ColWidthNow() + GridLineWidth());
  const int line = y / pitch;
  row = line < fixedRows_ ? line : topRow_ + line - fixedRows_;
  return row < rowCount_;
}

int TStringGrid::MaxTopRow() const {
  // With 20 rows of which 4 fit, the last top row is 16, showing 16 to 19. When no row fits whole,
  // one is assumed, so that the last row can still be reached. When the rows all fit, this is
  // fixedRows_ and nothing scrolls.
  return std::max(fixedRows_, rowCount_ - std::max(1, VisibleRowCount()));
}

void TStringGrid::SetTopRow(int row) {
  const int clamped = std::clamp(row, fixedRows_, MaxTopRow());
  if (clamped == topRow_) return;
  topRow_ = clamped;
  Changed();
}

void TStringGrid::SelectCell(int col, int row) {
  MoveTo(std::clamp(col, fixedCols_, colCount_ - 1), std::clamp(row, fixedRows_, rowCount_ - 1),
         false);
}

void TStringGrid::SetItemRows(std::vector<int> rows) {
  // ItemRowAfter searches this list by halves, so it must stay sorted; dropping duplicates also
  // keeps a row from being copied twice.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  itemRows_ = std::move(rows);
}

std::vector<int> TStringGrid::ItemRows() const {
  // A list that was set but is empty means no items, unlike one never set: Ctrl+A then does
  // nothing.
  if (itemRows_) return *itemRows_;
  std::vector<int> rows;
  for (int row = fixedRows_; row < rowCount_; ++row) rows.push_back(row);
  return rows;
}

// The nearest item row past `row` in the direction of `step` (1 or -1).
std::optional<int> TStringGrid::ItemRowAfter(int row, int step) const {
  const std::vector<int> rows = ItemRows();
  if (step > 0) {
    // With items 2, 5 and 9, going down from 5 finds 9, the first one greater.
    const auto next = std::upper_bound(rows.begin(), rows.end(), row);
    if (next != rows.end()) return *next;
  } else {
    // This finds the first item not less than `row`, so the one before it is the nearest above:
    // from 6 with items 2, 5 and 9 that is 5. At the beginning of the list there is none.
    const auto next = std::lower_bound(rows.begin(), rows.end(), row);
    if (next != rows.begin()) return *std::prev(next);
  }
  return std::nullopt;
}

void TStringGrid::SelectRows(int top, int bottom) {
  const auto clamped = [this](int row) { return std::clamp(row, fixedRows_, rowCount_ - 1); };
  // The first call sets the anchor and the second extends from it, so their order decides which
  // end is current. A `top` below `bottom` still gives a proper range, as MoveToRow sorts the two.
  MoveToRow(clamped(top), false);
  MoveToRow(clamped(bottom), true);
}

std::string TStringGrid::SelectionText() const {
  std::string text;
  if (rowsSelected_) {
    // The selection's first row may hold no item, so comparing with Top would not tell whether a
    // line was already written. Rows 3 to 7 with items 4 and 6 give two lines and no leading line
    // end.
    bool first = true;
    for (const int row : ItemRows()) {
      if (row < selection_.Top || row > selection_.Bottom) continue;
      if (!first) text += '\n';
      first = false;
      text += RowText(row);
    }
    return text;
  }
  for (int row = selection_.Top; row <= selection_.Bottom; ++row) {
    if (row > selection_.Top) text += '\n';
    for (int col = selection_.Left; col <= selection_.Right; ++col) {
      if (col > selection_.Left) text += '\t';
      AppendCell(text, Cell(col, row));
    }
  }
  return text;
}

// The owner's line is its own to keep whole.
std::string TStringGrid::RowText(int row) const {
  if (onRowText_) return onRowText_(row);
  std::string text;
  // Starts at column 0, so the fixed column is copied too, although selection_ leaves it out.
  for (int col = 0; col < colCount_; ++col) {
    if (col > 0) text += '\t';
    AppendCell(text, Cell(col, row));
  }
  return text;
}

void TStringGrid::CopyToClipboard() const { vcl::TheWidgetSet().SetClipboardText(SelectionText()); }

void TStringGrid::MouseDown(int x, int y, bool extend) {
  int col = 0;
  int row = 0;
  if (!CellAt(x, y, col, row) || row < fixedRows_) return;
  // In the fixed column, extending works only from a selection of whole rows; after a block of
  // cells the click starts a new one.
  if (col < fixedCols_) {
    // Fixed cells are headers: clicking them selects nothing, unless the
    // fixed column heads its rows.
    if (fixedColumnSelectsRows_) MoveToRow(row, extend && rowsSelected_);
    return;
  }
  MoveTo(col, row, extend);
}

void TStringGrid::MouseDrag(int x, int y) {
  int col = 0;
  int row = 0;
  if (!CellAt(x, y, col, row)) return;
  // A drag from a row's header goes on selecting whole rows.
  if (rowsSelected_) {
    // Dragging up over the fixed rows selects as far as the first row below them.
    MoveToRow(std::max(row, fixedRows_), true);
    return;
  }
  MoveTo(std::max(col, fixedCols_), std::max(row, fixedRows_), true);
}

void TStringGrid::KeyDown(GridKey key, TShiftState shift) {
  // At least one, so that paging still moves when no row fits whole.
  const int page = std::max(1, VisibleRowCount());
  int col = col_;
  int row = row_;
  // With Ctrl, up and down go from item to item over the empty rows between,
  // keeping what is selected a cell or a row as it was.
  if ((key == GridKey::kUp || key == GridKey::kDown) && shift.ctrl) {
    const std::optional<int> next = ItemRowAfter(row_, key == GridKey::kDown ? 1 : -1);
    // Past the last item in that direction the selection stays as it is, even without Shift.
    if (!next) return;
    if (rowsSelected_) {
      MoveToRow(*next, shift.shift);
    } else {
      MoveTo(col_, *next, shift.shift);
    }
    return;
  }
  switch (key) {
    case GridKey::kSelectAll:
      if (const std::vector<int> rows = ItemRows(); !rows.empty()) {
        SelectRows(rows.front(), rows.back());
      }
      return;
    case GridKey::kLeft:
      --col;
      break;
    case GridKey::kRight:
      ++col;
      break;
    case GridKey::kUp:
      --row;
      break;
    case GridKey::kDown:
      ++row;
      break;
    case GridKey::kPageUp:
      row -= page;
      break;
    case GridKey::kPageDown:
      row += page;
      break;
    // Home and End go along the row; with Ctrl, up and down the column.
    case GridKey::kHome:
      if (shift.ctrl) {
        row = fixedRows_;
      } else {
        col = fixedCols_;
      }
      break;
    case GridKey::kEnd:
      if (shift.ctrl) {
        row = rowCount_ - 1;
      } else {
        col = colCount_ - 1;
      }
      break;
  }
  // The switch may step outside the grid and is corrected here: from row 18 of 20, a page of 4
  // gives 22, clamped to 19. MoveTo also turns a selection of whole rows back into cells.
  MoveTo(std::clamp(col, fixedCols_, colCount_ - 1), std::clamp(row, fixedRows_, rowCount_ - 1),
         shift.shift);
}

void TStringGrid::MouseWheel(int delta) {
  // What is left of a part notch counts towards the next one.
  wheelRemainder_ += delta;
  // Division drops the fraction towards zero, so the remainder keeps its sign. Two deltas of 80
  // give no notch, then one with 40 left over, which moves the top row up by 3.
  const int notches = wheelRemainder_ / kWheelNotch;
  wheelRemainder_ -= notches * kWheelNotch;
  if (notches != 0) SetTopRow(topRow_ - notches * kWheelRows);
}

void TStringGrid::Scroll(GridScroll request) {
  const int page = std::max(1, VisibleRowCount());
  switch (request) {
    case GridScroll::kLineUp:
      SetTopRow(topRow_ - 1);
      break;
    case GridScroll::kLineDown:
      SetTopRow(topRow_ + 1);
      break;
    case GridScroll::kPageUp:
      SetTopRow(topRow_ - page);
      break;
    case GridScroll::kPageDown:
      SetTopRow(topRow_ + page);
      break;
    case GridScroll::kTop:
      SetTopRow(fixedRows_);
      break;
    case GridScroll::kBottom:
      SetTopRow(MaxTopRow());
      break;
  }
}

void TStringGrid::MoveTo(int col, int row, bool extend) {
  // The anchor stays put while extending, so the block can grow to either side of it: from anchor
  // column 2, row 3 to column 4, row 1 the selection is columns 2 to 4, rows 1 to 3. The position
  // is stored as given, without clamping.
  if (!extend) {
    anchorCol_ = col;
    anchorRow_ = row;
  }
  rowsSelected_ = false;
  col_ = col;
  row_ = row;
  selection_ = {std::min(anchorCol_, col), std::min(anchorRow_, row), std::max(anchorCol_, col),
                std::max(anchorRow_, row)};
  // Scrolling may ask for a repaint itself, so the selection is complete before it.
  ScrollIntoView(row);
  Changed();
}

// A row selection spans every column a user can select; the current cell
// stays in the first of them.
void TStringGrid::MoveToRow(int row, bool extend) {
  if (!extend) anchorRow_ = row;
  anchorCol_ = std::min(fixedCols_, colCount_ - 1);
  rowsSelected_ = true;
  col_ = anchorCol_;
  row_ = row;
  selection_ = {anchorCol_, std::min(anchorRow_, row), colCount_ - 1, std::max(anchorRow_, row)};
  ScrollIntoView(row);
  Changed();
}

void TStringGrid::ScrollIntoView(int row) {
  if (row < topRow_) {
    SetTopRow(row);
  } else if (row >= topRow_ + VisibleRowCount()) {
    // Makes `row` the last whole row in view: with 4 visible, row 10 needs top row 7. When none
    // fits whole, `row` itself becomes the top one.
    SetTopRow(row - std::max(1, VisibleRowCount()) + 1);
  }
}

void TStringGrid::Resize() {
  // An element's place depends on the column count, so the old texts are dropped rather than
  // moved; set the counts before filling cells.
  cells_.assign(static_cast<std::size_t>(colCount_) * rowCount_, std::string());
  topRow_ = fixedRows_;
  col_ = anchorCol_ = std::min(fixedCols_, colCount_ - 1);
  row_ = anchorRow_ = std::min(fixedRows_, rowCount_ - 1);
  selection_ = {col_, row_, col_, row_};
  rowsSelected_ = false;
}

vcl::Rect TStringGrid::CellRect(int col, int row) const {
  const int left = ColumnLeft(col);
  const int top = RowTopNow(row);
  // The rectangle stops short of the grid line: at 96 pixels an inch and the default sizes, column
  // 1 runs from 65 to 129, and its line is drawn at 129.
  return {left, top, left + ColWidthNow(), top + RowHeightNow()};
}

void TStringGrid::Paint(vcl::Canvas& canvas, int width, int height, bool focused) const {
  using vcl::Colour;
  canvas.FillRect({0, 0, width, height}, Colour::kWindow);
  for (int row = 0; row < rowCount_; ++row) {
    // Rows scrolled out must be skipped, not just left to clipping: with one fixed row and topRow_
    // 4, RowTopNow puts row 3 at 0, over the header.
    if (row >= fixedRows_ && row < topRow_) continue;
    // A row cut off by the lower edge is still painted, though VisibleRowCount leaves it out.
    if (RowTopNow(row) >= height) break;
    for (int col = 0; col < colCount_; ++col) PaintCell(canvas, col, row, focused);
  }

  // Grid lines sit in the one-pixel gaps after every column and row.
  const int line = GridLineWidth();
  const int right = ColumnsExtent() - line;
  // Lines end at the last drawn row or the client's edge, whichever comes first, so none run on
  // into the empty area.
  const int bottom = std::min(height, RowsExtent()) - line;
  for (int col = 1; col <= colCount_; ++col) {
    const int x = ColumnLeft(col) - line;
    canvas.Line(x, 0, x, bottom, Colour::kGridLine);
  }
  for (int row = 0; row < rowCount_; ++row) {
    if (row >= fixedRows_ && row < topRow_) continue;
    const int y = RowTopNow(row) + RowHeightNow();
    if (y > bottom) break;
    canvas.Line(0, y, right, y, Colour::kGridLine);
  }
}

void TStringGrid::PaintCell(vcl::Canvas& canvas, int col, int row, bool focused) const {
  using vcl::Colour;
  const vcl::Rect cell = CellRect(col, row);
  // Tested before the selection, so a header cell keeps its look whatever is selected.
  const bool fixed = row < fixedRows_ || col < fixedCols_;
  Colour ink = Colour::kWindowText;
  if (fixed) {
    canvas.FillRect(cell, Colour::kButtonFace);
    // A raised edge marks header cells.
    canvas.RaisedEdge(cell);
    ink = Colour::kButtonText;
  } else if (selection_.Contains(col, row)) {
    canvas.FillRect(cell, Colour::kHighlight);
    ink = Colour::kHighlightText;
  }
  canvas.Text({cell.left + kTextInset, cell.top + kTextInset, cell.right - kTextInset, cell.bottom},
              Cell(col, row), ink);
  if (focused && !fixed && col == col_ && row == row_) canvas.FocusRect(cell, ink);
}

void TStringGrid::Changed() {
  // There is no native side until CreateNative has run, so changes made before that, such as cells
  // filled early, ask for no repaint.
  if (auto* native = static_cast<vcl::NativeGrid*>(Native())) native->Invalidate();
}

void TStringGrid::ReadProperty(const PropertyDescription& property, const StreamContext& context) {
  const std::string& name = property.name;
  const auto positive = [&](int limit) {
    const int value = context.Integer(property);
    if (value < 1 || value > limit) {
      context.Fail(property, "'" + name + "' must be from 1 to " + std::to_string(limit));
    }
    return value;
  };
  if (name == "ColCount") {
    colCount_ = positive(256);
    // Keeps at least one column selectable: a ColCount of 1 leaves no fixed columns. The clamps
    // elsewhere run from fixedCols_ to colCount_ - 1 and need these bounds in order. Resize comes
    // last because it reads both values.
    fixedCols_ = std::min(fixedCols_, colCount_ - 1);
    Resize();
  } else if (name == "RowCount") {
    rowCount_ = positive(100'000);
    // The same rule for rows; SetTopRow's clamp relies on it too.
    fixedRows_ = std::min(fixedRows_, rowCount_ - 1);
    Resize();
  } else if (name == "DefaultColWidth") {
    defaultColWidth_ = positive(10'000);
  } else if (name == "DefaultRowHeight") {
    defaultRowHeight_ = positive(10'000);
  } else if (name == "ScrollBars") {
    const std::string value = context.Identifier(property);
    if (value == "ssNone") {
      scrollBars_ = ssNone;
    } else if (value == "ssHorizontal") {
      scrollBars_ = ssHorizontal;
    } else if (value == "ssVertical") {
      scrollBars_ = ssVertical;
    } else if (value == "ssBoth") {
      scrollBars_ = ssBoth;
    } else {
      context.Fail(property, "unknown scroll bar style '" + value + "'");
    }
  } else {
    TControl::ReadProperty(property, context);
  }
}

void TStringGrid::CreateNative(vcl::NativeWindow& parent) {
  AttachNative(vcl::TheWidgetSet().CreateGrid(parent, *this));
}
