// A grid of text cells with fixed header rows and columns. Everything a grid
// does lives here, in one place for every widget set: the cells, the
// geometry, the selection, scrolling, navigation by keys and wheel, and its
// painting. A native grid hands it a canvas and reports input back to it.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vcl/canvas.h"
#include "vcl/controls.h"

class EGridError : public Exception {
 public:
  using Exception::Exception;
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

struct TGridRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  bool Contains(int col, int row) const {
    return col >= Left && col <= Right && row >= Top && row <= Bottom;
  }
  bool operator==(const TGridRect&) const = default;
};

enum class GridKey { kLeft, kRight, kUp, kDown, kPageUp, kPageDown, kHome, kEnd, kSelectAll };

struct TShiftState {
  bool shift = false;
  bool ctrl = false;
};

// A back end's table from its own key codes to the grid's keys.
struct GridKeyCode {
  int native;
  GridKey key;
};
std::optional<GridKey> GridKeyFor(std::span<const GridKeyCode> table, int native);

// What a scroll bar asks for, apart from dragging its thumb to a row.
enum class GridScroll { kLineUp, kLineDown, kPageUp, kPageDown, kTop, kBottom };

class TStringGrid : public TControl {
 public:
  explicit TStringGrid(TComponent* owner);

  int ColCount() const { return colCount_; }
  int RowCount() const { return rowCount_; }
  int FixedCols() const { return fixedCols_; }
  int FixedRows() const { return fixedRows_; }
  int DefaultColWidth() const { return defaultColWidth_; }
  int DefaultRowHeight() const { return defaultRowHeight_; }
  int GridLineWidth() const { return 1; }
  TScrollStyle ScrollBars() const { return scrollBars_; }

  // Empty text outside the grid; setting outside it is an EGridError.
  std::string Cell(int col, int row) const;
  void SetCell(int col, int row, const std::string& text);

  // --- hints: what a native side shows while the pointer rests on a cell ---
  // The owner tells the grid what to say; asked afresh each time, so a hint
  // follows whatever the owner has learnt since.
  void SetOnCellHint(std::function<std::string(int col, int row)> hint);
  // Empty, meaning no hint, outside the grid or when nobody said what to show.
  std::string CellHint(int col, int row) const;
  // What the tip over a cell shows: its hint, below the cell's own text when
  // the cell is too narrow for it and cuts it off.
  std::string CellTip(int col, int row) const;
  // Whether the cell's text runs past the room its cell gives it, in the
  // native side's font; never before there is a native side to measure.
  bool CellClipped(int col, int row) const;

  // --- geometry, in the grid's client coordinates ---
  // The widths and heights are designed for 96 pixels an inch; a native side
  // on a denser screen says how dense it is, and the cells grow with it.
  void SetPixelsPerInch(int pixelsPerInch);
  // The native side reports the height its client area offers to the rows.
  void SetClientHeight(int height);
  int ColumnLeft(int col) const { return col * (ColWidthNow() + GridLineWidth()); }
  // Where a row is drawn now; fixed rows stay on top while the rest scroll.
  // Negative for a scrollable row above TopRow.
  int RowTopNow(int row) const;
  int RowsExtent() const;  // height of what is drawn, fixed rows included
  int ColumnsExtent() const { return ColumnLeft(colCount_); }
  // Scrollable rows that fit wholly below the fixed ones.
  int VisibleRowCount() const;
  bool CellAt(int x, int y, int& col, int& row) const;

  // --- selection and scrolling ---
  int Col() const { return col_; }
  int Row() const { return row_; }
  const TGridRect& Selection() const { return selection_; }
  int TopRow() const { return topRow_; }
  int MaxTopRow() const;
  void SetTopRow(int row);  // clamped to what can be scrolled
  // Makes the cell the current one and the whole selection, and scrolls it
  // into view; clamped to the cells a user can select.
  void SelectCell(int col, int row);

  // --- whole rows ---
  // The rows that hold an item, in any order; until the owner says, every row
  // below the fixed ones does. Ctrl+Down and Ctrl+Up go to the next and the
  // previous of them, Ctrl+A selects from the first to the last whole, and a
  // copy of whole rows takes only them.
  void SetItemRows(std::vector<int> rows);
  // Selects rows `top` to `bottom` whole, the current row `bottom`, and
  // scrolls it into view; clamped to the rows a user can select.
  void SelectRows(int top, int bottom);
  // Whether the selection is of whole rows rather than a block of cells.
  bool RowsSelected() const { return rowsSelected_; }
  // A click on a cell of the fixed column selects its row whole, as on a
  // sheet's row header; off, such a click selects nothing.
  void SetFixedColumnSelectsRows(bool selects) { fixedColumnSelectsRows_ = selects; }

  // --- the clipboard ---
  // The selected cells as lines of tab-separated text, a line a row, with
  // no line end after the last: what pastes into a sheet as the same block.
  // Whole rows are copied a line an item row, each as the owner writes it
  // (every cell of the row when it does not say).
  std::string SelectionText() const;
  void SetOnRowText(std::function<std::string(int row)> text) { onRowText_ = std::move(text); }
  // What Ctrl+C does: puts SelectionText on the system's clipboard.
  void CopyToClipboard() const;

  // --- user input, as the native side reports it ---
  // Cells are read-only to the user: no input ever opens an editor.
  void MouseDown(int x, int y, bool extend);
  void MouseDrag(int x, int y);
  void KeyDown(GridKey key, TShiftState shift);
  // `delta` in eighths of a degree, 120 a notch, away from the user positive.
  void MouseWheel(int delta);
  void Scroll(GridScroll request);

  // --- painting: the whole client area, `width` x `height` ---
  vcl::Rect CellRect(int col, int row) const;
  void Paint(vcl::Canvas& canvas, int width, int height, bool focused) const;

  void ReadProperty(const PropertyDescription& property, const StreamContext& context) override;
  void CreateNative(vcl::NativeWindow& parent) override;

 private:
  int ColWidthNow() const { return Scaled(defaultColWidth_); }
  int RowHeightNow() const { return Scaled(defaultRowHeight_); }
  // Rounded half away from zero, as the platforms scale their own metrics.
  int Scaled(int designed) const { return (designed * pixelsPerInch_ + 48) / 96; }
  void Resize();
  void MoveTo(int col, int row, bool extend);
  void MoveToRow(int row, bool extend);
  std::vector<int> ItemRows() const;
  std::optional<int> ItemRowAfter(int row, int step) const;
  std::string RowText(int row) const;
  void ScrollIntoView(int row);
  void Changed();
  void PaintCell(vcl::Canvas& canvas, int col, int row, bool focused) const;

  int colCount_ = 5;
  int rowCount_ = 5;
  int fixedCols_ = 1;
  int fixedRows_ = 1;
  int defaultColWidth_ = 64;
  int defaultRowHeight_ = 24;
  TScrollStyle scrollBars_ = ssBoth;
  std::vector<std::string> cells_;
  std::function<std::string(int col, int row)> onCellHint_;
  std::function<std::string(int row)> onRowText_;
  std::optional<std::vector<int>> itemRows_;
  bool fixedColumnSelectsRows_ = false;

  int pixelsPerInch_ = 96;
  int clientHeight_ = 0;
  int wheelRemainder_ = 0;  // fine-grained wheels send less than a notch at a time
  int topRow_ = 1;
  int col_ = 1;
  int row_ = 1;
  int anchorCol_ = 1;
  int anchorRow_ = 1;
  TGridRect selection_{1, 1, 1, 1};
  bool rowsSelected_ = false;
};
