/*
 * Presents the grid to screen readers through IAccessible, as a table whose children are row
 * objects and whose cells are plain numbers rather than objects. Win32GridAccessibility makes the
 * table when a reader first asks for the window's client object, keeps one reference to it, and
 * raises events whose cell ids the table can resolve again. A row holds a reference to its table
 * and reaches the grid and the window only through it, so disconnecting the table cuts off its
 * rows as well. Names, states and places are read from the grid at each call, never cached, so the
 * public methods check that the grid is still there before they use it.
 */
#include "vcl/win32/win32_grid_accessible.h"

// <oleacc.h> builds on <windows.h>.
// clang-format off
#include <windows.h>
#include <oleacc.h>
// clang-format on

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vcl/grids.h"
#include "vcl/wide_text_win.h"

namespace vcl::win32 {

namespace {

// Zero-based grid coordinates, fixed rows included. Both ways of numbering cells, the table's and
// a row's, are decoded to this.
struct CellRef {
  int col;
  int row;
};

// A cell is known to the table by an id of its own, below zero so that it
// never meets a row's, and so that an event names it without its row.
LONG CellId(const TStringGrid& grid, int col, int row) {
  // With 4 columns, column 2 of row 3 is -(3 * 4 + 2 + 1) = -15. CellOf goes back from 15 - 1 =
  // 14: column 14 % 4 = 2, row 14 / 4 = 3. The 1 keeps the first cell off zero, which is
  // CHILDID_SELF. An id depends on the column count, so one kept while that changes can name
  // another cell.
  return -(row * grid.ColCount() + col + 1);
}

// The caller owns the string and frees it. Empty text gives a null string and S_FALSE, which tells
// a reader that there is no such property, not that the call failed.
HRESULT Text(const std::string& text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (text.empty()) return S_FALSE;
  const std::wstring wide = vcl::WideFromUtf8(text);
  *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// VariantInit does not free what the VARIANT held before: it is an out parameter, and the caller
// may pass it uninitialised.
HRESULT Number(LONG value, VARIANT* out) {
  if (out == nullptr) return E_POINTER;
  VariantInit(out);
  out->vt = VT_I4;
  out->lVal = value;
  return S_OK;
}

// An empty VARIANT with S_FALSE is a successful answer: no focus, no selection or no neighbour in
// that direction.
HRESULT Nothing(VARIANT* out) {
  if (out == nullptr) return E_POINTER;
  VariantInit(out);
  return S_FALSE;
}

// QueryInterface for an object that is `Interface` and what it derives from.
template <class Interface>
HRESULT Offer(Interface* object, REFIID iid, void** out, std::initializer_list<GUID> known) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // One pointer serves each listed interface because they form a single line of inheritance. An
  // interface added from outside that line would need a cast of its own.
  if (std::find(known.begin(), known.end(), iid) == known.end()) return E_NOINTERFACE;
  *out = object;
  object->AddRef();
  return S_OK;
}

// The type is checked first, since lVal means something only in a VT_I4. An empty VARIANT is
// therefore not taken for the object itself.
bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// The children of a multiple selection, as a reader walks them.
class ChildList final : public IEnumVARIANT {
 public:
  // The ids are in the numbering of the object that was asked for its selection. A start position
  // lets Clone carry on from where the original stands.
  explicit ChildList(std::vector<LONG> ids, ULONG at = 0) : ids_(std::move(ids)), at_(at) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return Offer<IEnumVARIANT>(this, iid, out, {__uuidof(IUnknown), __uuidof(IEnumVARIANT)});
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied because the member is gone once the object has deleted itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* items, ULONG* fetched) override {
    if (items == nullptr) return E_POINTER;
    ULONG given = 0;
    // Asked for 2 at a time, a list of 3 gives 2 with S_OK, then 1 with S_FALSE. The position
    // moves on by what was given.
    for (; given < count && at_ < ids_.size(); ++given, ++at_) Number(ids_[at_], &items[given]);
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    at_ = std::min<ULONG>(at_ + count, static_cast<ULONG>(ids_.size()));
    return at_ < ids_.size() ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new ChildList(ids_, at_);
    return S_OK;
  }

 private:
  std::vector<LONG> ids_;
  ULONG at_;
  ULONG refs_ = 1;
};

}  // namespace

// The table, or one of its rows. A reader may hold either after the window
// has gone: each then answers that it is disconnected.
class GridAccessible final : public IAccessible {
 public:
  // The table, with one reference, its caller's.
  GridAccessible(HWND window, TStringGrid& grid) : window_(window), grid_(&grid) {
    // standard_ stays null if the system gives no object, so every use of it tests for that.
    CreateStdAccessibleObject(window, OBJID_CLIENT, __uuidof(IAccessible),
                              reinterpret_cast<void**>(&standard_));
  }
  // A row: grid row `row` of `table`.
  GridAccessible(GridAccessible& table, int row) : table_(&table), row_(row) { table.AddRef(); }

  // Runs when the window goes and again when the table's last reference does, so it leaves null
  // pointers behind and may be repeated. The object itself lives on for as long as a reader holds
  // it.
  void Disconnect() {
    grid_ = nullptr;
    if (standard_ != nullptr) standard_->Release();
    standard_ = nullptr;
  }

  // --- IUnknown ---
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return Offer<IAccessible>(this, iid, out,
                              {__uuidof(IUnknown), __uuidof(IDispatch), __uuidof(IAccessible)});
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      // A row gives back the reference its constructor took, which may delete the table in turn.
      // That reference is what keeps table_ valid for the row's whole life.
      if (table_ != nullptr) {
        table_->Release();
      } else {
        Disconnect();
      }
      delete this;
    }
    return left;
  }

  // --- IDispatch: readers call IAccessible directly, not by name ---
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  // --- IAccessible ---
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (parent == nullptr) return E_POINTER;
    *parent = nullptr;
    if (Grid() == nullptr) return CO_E_OBJNOTCONNECTED;
    if (table_ != nullptr)
      return table_->QueryInterface(__uuidof(IDispatch), reinterpret_cast<void**>(parent));
    // The parent of the table lies outside the grid, so the system's object names it.
    return standard_ != nullptr ? standard_->get_accParent(parent) : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    if (count == nullptr) return E_POINTER;
    // The table counts only its rows as children, although it also answers for every cell by its
    // negative id.
    if (Grid() == nullptr) return CO_E_OBJNOTCONNECTED;
    *count = IsTable() ? Grid()->RowCount() : Grid()->ColCount();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (Grid() == nullptr) return CO_E_OBJNOTCONNECTED;
    // A new object is made at each request and its first reference goes to the caller, so two
    // requests for one row give different pointers.
    if (const std::optional<int> row = RowOf(child)) {
      *out = new GridAccessible(*this, *row);
      return S_OK;
    }
    return CellOf(child) ? S_FALSE : E_INVALIDARG;  // a cell is its row's simple element
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (Grid() == nullptr) return CO_E_OBJNOTCONNECTED;
    // The tests here cannot clash: the table takes cells below zero, itself at zero and rows above
    // it, while a row takes itself at zero and its cells from 1.
    if (const std::optional<CellRef> cell = CellOf(child)) {
      return Text(Grid()->Cell(cell->col, cell->row), name);
    }
    if (const std::optional<int> row = RowOrSelf(child)) return Text(RowName(*row), name);
    if (IsTable() && IsSelf(child)) return Text(Grid()->AccessibleName(), name);
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    if (Grid() == nullptr) return CO_E_OBJNOTCONNECTED;
    if (const std::optional<CellRef> cell = CellOf(child)) {
      return Text(Grid()->CellHint(cell->col, cell->row), description);
    }
    // A row and the table have no description but are valid children, so they answer S_FALSE and
    // not E_INVALIDARG.
    if (RowOrSelf(child) || IsSelf(child)) return Text({}, description);
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (Grid() == nullptr) return CO_E_OBJNOTCONNECTED;
    if (const std::optional<CellRef> cell = CellOf(child)) {
      return Number(cell->row < Grid()->FixedRows() ? ROLE_SYSTEM_COLUMNHEADER : ROLE_SYSTEM_CELL,
                    role);
    }
    if (RowOrSelf(child)) return Number(ROLE_SYSTEM_ROW, role);
    if (IsTable() && IsSelf(child)) return Number(ROLE_SYSTEM_TABLE, role);
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    const TStringGrid* grid = Grid();
    if (grid == nullptr) return CO_E_OBJNOTCONNECTED;
    const bool focused = GetFocus() == Window();
    if (const std::optional<CellRef> cell = CellOf(child)) {
      LONG flags = STATE_SYSTEM_READONLY | Offscreen(cell->row);
      // Cells of the fixed rows are headings, so they are never reported as selectable or
      // focusable.
      if (cell->row >= grid->FixedRows()) {
        flags |= STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE;
        if (CellSelected(*grid, cell->col, cell->row)) flags |= STATE_SYSTEM_SELECTED;
        if (focused && cell->col == grid->Col() && cell->row == grid->Row()) {
          flags |= STATE_SYSTEM_FOCUSED;
        }
      }
      return Number(flags, state);
    }
    if (const std::optional<int> row = RowOrSelf(child)) {
      LONG flags = STATE_SYSTEM_READONLY | Offscreen(*row);
      // Column 0 stands for the whole row, which holds only while whole rows are selected. A block
      // of cells does not mark its rows as selected.
      if (grid->RowsSelected() && CellSelected(*grid, 0, *row)) flags |= STATE_SYSTEM_SELECTED;
      return Number(flags, state);
    }
    if (IsTable() && IsSelf(child)) {
      return Number(STATE_SYSTEM_READONLY | STATE_SYSTEM_FOCUSABLE |
                        (focused ? STATE_SYSTEM_FOCUSED : 0) |
                        (IsWindowVisible(Window()) ? 0 : STATE_SYSTEM_INVISIBLE),
                    state);
    }
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT, BSTR* value) override { return Text({}, value); }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* help) override { return Text({}, help); }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override {
    if (file != nullptr) *file = nullptr;
    if (topic != nullptr) *topic = -1;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* shortcut) override {
    return Text({}, shortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT, BSTR* action) override {
    return Text({}, action);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    const TStringGrid* grid = Grid();
    if (grid == nullptr) return CO_E_OBJNOTCONNECTED;
    // A row reports a focus only when the current cell is one of its own; the table reports it for
    // any row.
    if (GetFocus() != Window() || (!IsTable() && grid->Row() != row_)) return Nothing(focus);
    return Number(ChildIdOf(grid->Col(), grid->Row()), focus);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    const TStringGrid* grid = Grid();
    if (grid == nullptr) return CO_E_OBJNOTCONNECTED;
    std::vector<LONG> ids;
    const TGridRect& rect = grid->Selection();
    // The rectangle only limits which rows are looked at; CellSelected decides for each cell. A
    // row object lists its own cells alone.
    for (int row = rect.Top; row <= rect.Bottom; ++row) {
      if (!IsTable() && row != row_) continue;
      for (int col = 0; col < grid->ColCount(); ++col) {
        if (CellSelected(*grid, col, row)) ids.push_back(ChildIdOf(col, row));
      }
    }
    if (ids.empty()) return Nothing(selection);
    if (ids.size() == 1) return Number(ids.front(), selection);
    // Number and Nothing check the pointer themselves; only this path writes to it directly. The
    // new list's first reference passes to the caller with the VARIANT.
    if (selection == nullptr) return E_POINTER;
    VariantInit(selection);
    selection->vt = VT_UNKNOWN;
    selection->punkVal = new ChildList(std::move(ids));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    TStringGrid* grid = Grid();
    if (grid == nullptr) return CO_E_OBJNOTCONNECTED;
    const std::optional<CellRef> cell = CellOf(child);
    if (!cell && !IsSelf(child)) return E_INVALIDARG;
    if ((flags & SELFLAG_TAKEFOCUS) != 0) SetFocus(Window());
    // Selecting needs a cell. Asked of the table or a row itself, only the focus flag has an
    // effect.
    if ((flags & SELFLAG_TAKESELECTION) != 0 && cell) grid->SelectCell(cell->col, cell->row);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override {
    const TStringGrid* grid = Grid();
    if (grid == nullptr) return CO_E_OBJNOTCONNECTED;
    if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) {
      return E_POINTER;
    }
    // Each branch fills this in client coordinates; they are turned into screen coordinates
    // together below.
    RECT area{};
    if (const std::optional<CellRef> cell = CellOf(child)) {
      const Rect r = grid->CellRect(cell->col, cell->row);
      area = {r.left, r.top, r.right, r.bottom};
    } else if (const std::optional<int> row = RowOrSelf(child)) {
      const Rect first = grid->CellRect(0, *row);
      // A row ends where its columns do, not at the edge of the window.
      area = {first.left, first.top, grid->ColumnsExtent(), first.bottom};
    } else if (IsTable() && IsSelf(child)) {
      GetClientRect(Window(), &area);
    } else {
      return E_INVALIDARG;
    }
    // The rectangle is passed as its two corner points, and a null target window means the screen.
    MapWindowPoints(Window(), nullptr, reinterpret_cast<POINT*>(&area), 2);
    *left = area.left;
    *top = area.top;
    *width = area.right - area.left;
    *height = area.bottom - area.top;
    return S_OK;
  }
  // A reader moves from cell to cell by the arrows' directions, from row to
  // row, and into either by its first and last child.
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    const TStringGrid* grid = Grid();
    if (grid == nullptr) return CO_E_OBJNOTCONNECTED;
    if (end == nullptr) return E_POINTER;
    if (const std::optional<CellRef> cell = CellOf(start)) {
      int col = cell->col;
      int row = cell->row;
      if (direction == NAVDIR_LEFT || direction == NAVDIR_PREVIOUS) --col;
      if (direction == NAVDIR_RIGHT || direction == NAVDIR_NEXT) ++col;
      // Up and down leave a row: only the table holds the cell above or below.
      if (direction == NAVDIR_UP && IsTable()) --row;
      if (direction == NAVDIR_DOWN && IsTable()) ++row;
      // An unchanged position means that the direction does not apply here, such as up or down
      // within a row object. Nothing wraps: right from column 3 of 4 gives column 4, which is
      // outside, so there is no neighbour.
      if ((col == cell->col && row == cell->row) || col < 0 || col >= grid->ColCount() || row < 0 ||
          row >= grid->RowCount()) {
        return Nothing(end);
      }
      return Number(ChildIdOf(col, row), end);
    }
    if (!IsSelf(start)) return E_INVALIDARG;
    const int last = IsTable() ? grid->RowCount() : grid->ColCount();
    if (direction == NAVDIR_FIRSTCHILD || direction == NAVDIR_LASTCHILD) {
      // Children count from 1 and grid rows from 0: the last child of a table with 10 rows is
      // child 10, grid row 9. A row's child is a cell and goes back as a number, a table's as a
      // row object.
      const int child = direction == NAVDIR_FIRSTCHILD ? 1 : last;
      if (!IsTable()) return Number(child, end);
      return Row(child - 1, end);
    }
    if (IsTable()) {
      // Among the window's siblings, as the system's own object goes.
      return standard_ != nullptr ? standard_->accNavigate(direction, start, end) : Nothing(end);
    }
    // The table makes the neighbour, so that it refers to the table and not to this row. Past
    // either end Row answers with nothing.
    if (direction == NAVDIR_NEXT || direction == NAVDIR_DOWN) return table_->Row(row_ + 1, end);
    if (direction == NAVDIR_PREVIOUS || direction == NAVDIR_UP) return table_->Row(row_ - 1, end);
    return Nothing(end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override {
    const TStringGrid* grid = Grid();
    if (grid == nullptr) return CO_E_OBJNOTCONNECTED;
    POINT at{x, y};
    ScreenToClient(Window(), &at);
    RECT client{};
    GetClientRect(Window(), &client);
    // A point outside the window hits nothing, while one inside it that meets no cell, such as the
    // space after the last row, hits the object itself.
    if (!PtInRect(&client, at)) return Nothing(child);
    int col = 0;
    int row = 0;
    if (!grid->CellAt(at.x, at.y, col, row) || (!IsTable() && row != row_)) {
      return Number(CHILDID_SELF, child);
    }
    return Number(ChildIdOf(col, row), child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  // Private, so that only Release can end the object's life.
  ~GridAccessible() = default;

  bool IsTable() const { return table_ == nullptr; }
  // Grid row `row`'s object, for the table to give; nothing outside the grid.
  HRESULT Row(int row, VARIANT* out) {
    // Call this on the table only, and while it is connected: the new row takes this object as its
    // table, and Grid() is used without a test.
    if (row < 0 || row >= Grid()->RowCount()) return Nothing(out);
    VariantInit(out);
    out->vt = VT_DISPATCH;
    out->pdispVal = new GridAccessible(*this, row);
    return S_OK;
  }
  // A row keeps no grid pointer of its own, so clearing the table's is enough to disconnect them
  // all.
  TStringGrid* Grid() const { return IsTable() ? grid_ : table_->grid_; }
  HWND Window() const { return IsTable() ? window_ : table_->window_; }

  // A cell as this object's child: the table knows every cell by its own
  // id, a row its cells as 1, 2, 3.
  std::optional<CellRef> CellOf(const VARIANT& child) const {
    if (child.vt != VT_I4) return std::nullopt;
    const TStringGrid& grid = *Grid();
    const LONG id = child.lVal;
    if (IsTable()) {
      // This also turns away every id when the grid has no columns, before the division by the
      // column count below.
      if (id >= 0 || -id > grid.ColCount() * grid.RowCount()) return std::nullopt;
      return CellRef{static_cast<int>((-id - 1) % grid.ColCount()),
                     static_cast<int>((-id - 1) / grid.ColCount())};
    }
    if (id < 1 || id > grid.ColCount()) return std::nullopt;
    return CellRef{static_cast<int>(id - 1), row_};
  }
  // A row as the table's child: grid row n is child n + 1.
  std::optional<int> RowOf(const VARIANT& child) const {
    if (!IsTable() || child.vt != VT_I4 || child.lVal < 1 || child.lVal > Grid()->RowCount()) {
      return std::nullopt;
    }
    return static_cast<int>(child.lVal - 1);
  }
  // The row a row object is, asked of itself, or one the table is asked of.
  std::optional<int> RowOrSelf(const VARIANT& child) const {
    if (!IsTable() && IsSelf(child)) return row_;
    return RowOf(child);
  }
  LONG ChildIdOf(int col, int row) const {
    // The inverse of CellOf, in the numbering of the object asked. With 4 columns, column 2 of row
    // 3 is -15 to the table and 3 to its row.
    return IsTable() ? CellId(*Grid(), col, row) : static_cast<LONG>(col + 1);
  }
  // A row is read as what it shows, its empty cells left out.
  std::string RowName(int row) const {
    std::string name;
    for (int col = 0; col < Grid()->ColCount(); ++col) {
      const std::string cell = Grid()->Cell(col, row);
      // Skipped before the separator is added, so cells "A", "" and "C" read as "A, C".
      if (cell.empty()) continue;
      if (!name.empty()) name += ", ";
      name += cell;
    }
    return name;
  }
  LONG Offscreen(int row) const {
    const TStringGrid& grid = *Grid();
    // Fixed rows do not scroll. Of the others, with a top row of 5 and 10 visible, rows 5 to 14
    // are on screen.
    if (row < grid.FixedRows()) return 0;
    const bool shown = row >= grid.TopRow() && row < grid.TopRow() + grid.VisibleRowCount();
    return shown ? 0 : STATE_SYSTEM_OFFSCREEN;
  }

  ULONG refs_ = 1;
  // The table's own:
  HWND window_ = nullptr;
  TStringGrid* grid_ = nullptr;
  IAccessible* standard_ =
      nullptr;  // the system's object for the client area, for what we add nothing to
  // A row's own:
  GridAccessible* table_ = nullptr;
  int row_ = -1;
};

LRESULT Win32GridAccessibility::Answer(HWND window, WPARAM wParam, LPARAM lParam) {
  // OBJID_CLIENT is negative and may arrive in a 64-bit lParam with or without its sign extended,
  // so only the low 32 bits are compared. Zero leaves requests for other objects unanswered.
  if (static_cast<DWORD>(lParam) != static_cast<DWORD>(OBJID_CLIENT)) return 0;
  if (table_ == nullptr) table_ = new GridAccessible(window, grid_);
  return LresultFromObject(__uuidof(IAccessible), wParam, static_cast<IAccessible*>(table_));
}

void Win32GridAccessibility::Changed(HWND window) {
  const GridMoves moves = watch_.Look(grid_);
  const LONG current = CellId(grid_, grid_.Col(), grid_.Row());
  // A focus event would draw the reader to the grid, so a cursor that moves while the keyboard is
  // elsewhere is not announced.
  if (moves.cursor && GetFocus() == window) {
    NotifyWinEvent(EVENT_OBJECT_FOCUS, window, OBJID_CLIENT, current);
  }
  if (!moves.selection) return;
  // One selected cell is named by its id. For anything else the event names the table, and a
  // reader can ask it for the selection.
  if (OneCellSelected(grid_)) {
    NotifyWinEvent(EVENT_OBJECT_SELECTION, window, OBJID_CLIENT, current);
  } else {
    NotifyWinEvent(EVENT_OBJECT_SELECTIONWITHIN, window, OBJID_CLIENT, CHILDID_SELF);
  }
}

void Win32GridAccessibility::Focused(HWND window) {
  NotifyWinEvent(EVENT_OBJECT_FOCUS, window, OBJID_CLIENT, CellId(grid_, grid_.Col(), grid_.Row()));
}

void Win32GridAccessibility::CellTextChanged(HWND window, int col, int row) {
  // A cell's text is its accessible name, as get_accName gives it, so a change of text is a change
  // of name.
  NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, window, OBJID_CLIENT, CellId(grid_, col, row));
}

void Win32GridAccessibility::WindowGone() {
  if (table_ == nullptr) return;
  // Disconnect comes first: Release may delete the table, and if a reader still holds it, only the
  // disconnection keeps later calls away from the grid.
  table_->Disconnect();
  table_->Release();
  table_ = nullptr;
}

}  // namespace vcl::win32
