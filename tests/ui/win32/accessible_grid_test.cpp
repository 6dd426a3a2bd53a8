// What a screen reader reads of the grid through Active Accessibility, asked
// as a reader asks: of the window, through the system's own entry points.
// <oleacc.h> builds on <windows.h>.
// clang-format off
#include <windows.h>
#include <oleacc.h>
// clang-format on
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_form.h"
#include "native_windows.h"
#include "vcl/wide_text_win.h"

namespace {

using gui_testing::DismissBoxesDuring;
using gui_testing::FixtureWindow;
using gui_testing::Handle;
using gui_testing::Key;
using gui_testing::kTwoPorts;

// What a reader holds, let go of at the end of the test.
template <class Interface>
struct Held {
  // Null until a call fills it through its out parameter. The destructor gives back exactly one
  // reference, so a Held is never copied: two copies would release the same reference twice. Fill
  // it only while it is empty, since a second fill would drop the first pointer without releasing
  // it.
  Interface* object = nullptr;
  ~Held() {
    if (object != nullptr) object->Release();
  }
  Interface* operator->() const { return object; }
};

// Child ids travel as VT_I4. Id 0 is CHILDID_SELF, the object itself, so children are numbered
// from 1.
VARIANT Child(LONG id) {
  VARIANT child;
  VariantInit(&child);
  child.vt = VT_I4;
  child.lVal = id;
  return child;
}

// The text a reader was given, once the call that gave it has returned.
std::string Said(HRESULT result, BSTR text) {
  // A failed call reads as "(failed)", which keeps it apart from a call that succeeds with no
  // text: a null BSTR becomes "". The text is copied before it is freed, because the caller owns
  // the BSTR; SysFreeString accepts null.
  if (FAILED(result)) return "(failed)";
  std::string said = text == nullptr ? "" : vcl::Utf8FromWide(std::wstring(text));
  SysFreeString(text);
  return said;
}

std::string Name(IAccessible* object, LONG child) {
  BSTR text = nullptr;
  const HRESULT result = object->get_accName(Child(child), &text);
  return Said(result, text);
}

std::string Description(IAccessible* object, LONG child) {
  BSTR text = nullptr;
  const HRESULT result = object->get_accDescription(Child(child), &text);
  return Said(result, text);
}

LONG Role(IAccessible* object, LONG child) {
  VARIANT role;
  VariantInit(&role);
  // Active Accessibility also lets a role be given as a string; that counts as no role here, as a
  // failure does, and reads as -1.
  if (FAILED(object->get_accRole(Child(child), &role)) || role.vt != VT_I4) return -1;
  return role.lVal;
}

LONG State(IAccessible* object, LONG child) {
  VARIANT state;
  VariantInit(&state);
  // A failed call reads as 0, a state with no bits set.
  if (FAILED(object->get_accState(Child(child), &state)) || state.vt != VT_I4) return 0;
  return state.lVal;
}

LONG ChildCount(IAccessible* object) {
  // Stays -1 unless the call writes a count, so a call that writes nothing can't pass for a table
  // or row with no children.
  LONG count = -1;
  object->get_accChildCount(&count);
  return count;
}

// Grid row `row`'s object: the table's child row + 1.
void RowOf(IAccessible* table, int row, Held<IAccessible>& out) {
  // The header row, grid row 0, is child 1, because id 0 would name the table. The ASSERT macros
  // return from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test
  // as well.
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(table->get_accChild(Child(row + 1), &dispatch), S_OK) << "row " << row;
  ASSERT_NE(dispatch, nullptr);
  ASSERT_EQ(dispatch->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&out.object)),
            S_OK);
  // QueryInterface took a reference of its own, which `out` now holds; this gives back the one
  // get_accChild handed over.
  dispatch->Release();
}

void TableOf(const TStringGrid& grid, Held<IAccessible>& table) {
  ASSERT_EQ(
      AccessibleObjectFromWindow(Handle(grid), static_cast<DWORD>(OBJID_CLIENT),
                                 __uuidof(IAccessible), reinterpret_cast<void**>(&table.object)),
      S_OK);
  ASSERT_NE(table.object, nullptr);
}

TEST(AccessibleGrid, AReaderReadsTheTableItsRowsAndItsCells) {
  FixtureWindow window(kTwoPorts);
  gui_testing::ShowActive(*window.form);
  const TStringGrid& grid = *window.form->StringGrid1;
  Held<IAccessible> table;
  ASSERT_NO_FATAL_FAILURE(TableOf(grid, table));
  EXPECT_EQ(Role(table.object, CHILDID_SELF), ROLE_SYSTEM_TABLE);
  EXPECT_EQ(Name(table.object, CHILDID_SELF), "Serial ports");
  // 1 header row + 255 port rows = 256.
  EXPECT_EQ(ChildCount(table.object), 256) << "the header row and a row for each port number";

  Held<IAccessible> headers;
  ASSERT_NO_FATAL_FAILURE(RowOf(table.object, 0, headers));
  EXPECT_EQ(Role(headers.object, CHILDID_SELF), ROLE_SYSTEM_ROW);
  ASSERT_EQ(ChildCount(headers.object), 3);
  const std::vector<std::string> titles = {"COM Port", "Physical Location", "In Use"};
  // Child ids start at 1 and the vector at 0, so child 1 is checked against titles[0].
  for (LONG col = 1; col <= 3; ++col) {
    EXPECT_EQ(Role(headers.object, col), ROLE_SYSTEM_COLUMNHEADER);
    EXPECT_EQ(Name(headers.object, col), titles[col - 1]);
  }

  Held<IAccessible> com1;
  ASSERT_NO_FATAL_FAILURE(RowOf(table.object, 1, com1));
  EXPECT_EQ(Role(com1.object, CHILDID_SELF), ROLE_SYSTEM_ROW);
  EXPECT_EQ(Name(com1.object, CHILDID_SELF), "COM1, \\Device\\Serial0");
  ASSERT_EQ(ChildCount(com1.object), 3);
  EXPECT_EQ(Role(com1.object, 2), ROLE_SYSTEM_CELL);
  EXPECT_EQ(Name(com1.object, 1), "COM1");
  EXPECT_EQ(Name(com1.object, 2), "\\Device\\Serial0");
  EXPECT_EQ(Name(com1.object, 3), "") << "no status before Find";
  // The grid counts columns from 0 and a row's children count from 1, so the hint of column 1 is
  // compared with the description of child 2.
  const std::string hint = grid.CellHint(1, 1);
  ASSERT_FALSE(hint.empty());
  EXPECT_EQ(Description(com1.object, 2), hint) << "what the tip says, a reader reads";
  EXPECT_NE(State(com1.object, 2) & STATE_SYSTEM_SELECTED, 0) << "the window opens on it";
  EXPECT_EQ(State(com1.object, 1) & STATE_SYSTEM_SELECTED, 0);
  IDispatch* parent = nullptr;
  ASSERT_EQ(com1->get_accParent(&parent), S_OK);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(Role(reinterpret_cast<IAccessible*>(parent), CHILDID_SELF), ROLE_SYSTEM_TABLE);
  parent->Release();

  // Moving as a reader moves: along COM1's row, down to the cell below, from
  // row to row, and into the table.
  VARIANT to;
  VariantInit(&to);
  // A neighbour in the same row comes back as a plain child id, to be asked of the same row
  // object: from child 1 it is the id of the device cell.
  ASSERT_EQ(com1->accNavigate(NAVDIR_RIGHT, Child(1), &to), S_OK);
  ASSERT_EQ(to.vt, VT_I4);
  EXPECT_EQ(Name(com1.object, to.lVal), "\\Device\\Serial0");
  EXPECT_EQ(com1->accNavigate(NAVDIR_RIGHT, Child(3), &to), S_FALSE) << "the row's last cell";
  // Another row is an object of its own, so the answer is a VT_DISPATCH that carries a reference.
  // The test takes the interface it needs from it and then releases it.
  ASSERT_EQ(com1->accNavigate(NAVDIR_NEXT, Child(CHILDID_SELF), &to), S_OK);
  ASSERT_EQ(to.vt, VT_DISPATCH);
  Held<IAccessible> next;
  ASSERT_EQ(
      to.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&next.object)),
      S_OK);
  to.pdispVal->Release();
  EXPECT_EQ(Name(next.object, CHILDID_SELF), "") << "COM2's row, empty";
  ASSERT_EQ(table->accNavigate(NAVDIR_FIRSTCHILD, Child(CHILDID_SELF), &to), S_OK);
  ASSERT_EQ(to.vt, VT_DISPATCH);
  Held<IAccessible> first;
  ASSERT_EQ(
      to.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&first.object)),
      S_OK);
  to.pdispVal->Release();
  EXPECT_EQ(Name(first.object, 1), "COM Port") << "the header row comes first";
  VARIANT hit;
  VariantInit(&hit);
  // accHitTest takes screen coordinates, not the window's own.
  EXPECT_EQ(table->accHitTest(0, 0, &hit), S_FALSE) << "the screen's corner is off the grid";

  Held<IAccessible> com2;
  ASSERT_NO_FATAL_FAILURE(RowOf(table.object, 2, com2));
  EXPECT_EQ(Name(com2.object, 1), "") << "COM2's row holds no port";
  IDispatch* none = nullptr;
  // With 256 children the last valid id is 256, so 257 is the first one past the end.
  EXPECT_EQ(table->get_accChild(Child(257), &none), E_INVALIDARG);
}

// Winevents a reader would hear, each read back as a reader reads it: from
// the window, the object and the child the event names.
struct Heard {
  DWORD event;
  std::string name;
};
// Needs no lock: the hook is out of context, so Hear runs on the thread that set it, while that
// thread handles its messages.
std::vector<Heard> gHeard;

void CALLBACK Hear(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
  // Events about other objects of a window, such as its caret or its frame, are left out.
  if (object != OBJID_CLIENT) return;
  IAccessible* source = nullptr;
  VARIANT which;
  VariantInit(&which);
  if (AccessibleObjectFromEvent(window, object, child, &source, &which) != S_OK) {
    // Recorded rather than dropped, so that AllHeard shows an event whose source could not be
    // reached.
    gHeard.push_back({event, "(not found)"});
    return;
  }
  BSTR text = nullptr;
  // The name is read when the event is delivered, not when it was raised, so it is the name the
  // child has by then.
  const HRESULT result = source->get_accName(which, &text);
  gHeard.push_back({event, Said(result, text)});
  source->Release();
}

// Order and repeats don't matter: one matching event is enough.
bool HeardOf(DWORD event, const std::string& name) {
  for (const Heard& heard : gHeard) {
    if (heard.event == event && heard.name == name) return true;
  }
  return false;
}

std::string AllHeard() {
  std::string all;
  // Event numbers print in decimal: EVENT_OBJECT_FOCUS, 0x8005, shows as 32773.
  for (const Heard& heard : gHeard) all += std::to_string(heard.event) + " '" + heard.name + "'; ";
  return all;
}

class Listening {
 public:
  // The range from EVENT_OBJECT_FOCUS to EVENT_OBJECT_NAMECHANGE also covers the SELECTION and
  // SELECTIONWITHIN events the test looks for. Only this process is heard, on any of its threads.
  Listening()
      : hook_(SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_NAMECHANGE, nullptr, &Hear,
                              GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT)) {
    gHeard.clear();
  }
  ~Listening() {
    if (hook_ != nullptr) UnhookWinEvent(hook_);
  }
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;
  bool Hooked() const { return hook_ != nullptr; }

 private:
  HWINEVENTHOOK hook_;
};

TEST(AccessibleGrid, AReaderHearsTheCursorMoveAndEachStatusFindWrites) {
  FixtureWindow window(kTwoPorts);
  window.probe->busy = {"COM3"};
  const TStringGrid& grid = *window.form->StringGrid1;
  gui_testing::ShowActive(*window.form);
  gui_testing::Focus(grid);
  Held<IAccessible> table;
  ASSERT_NO_FATAL_FAILURE(TableOf(grid, table));
  VARIANT focus;
  VariantInit(&focus);
  ASSERT_EQ(table->get_accFocus(&focus), S_OK);
  ASSERT_EQ(focus.vt, VT_I4);
  // The table answers for a cell's id too, not just for its rows' ids.
  EXPECT_EQ(Name(table.object, focus.lVal), "\\Device\\Serial0")
      << "the focused grid's reader is at its current cell";

  // Hooked only after the grid has the focus, so events from showing and focusing the window are
  // not recorded.
  Listening listening;
  ASSERT_TRUE(listening.Hooked());
  // From COM1's row the cursor passes COM2's empty row and lands on COM3's.
  gui_testing::TypeKey(*window.form, Key::kCtrlDown);
  // Without pumping, the events would still be waiting and gHeard would be empty.
  gui_testing::Pump();
  EXPECT_TRUE(HeardOf(EVENT_OBJECT_FOCUS, "\\Device\\Serial2")) << AllHeard();
  EXPECT_TRUE(HeardOf(EVENT_OBJECT_SELECTION, "\\Device\\Serial2")) << AllHeard();

  gHeard.clear();
  gui_testing::TypeKey(*window.form, Key::kCtrlA);
  gui_testing::Pump();
  EXPECT_TRUE(HeardOf(EVENT_OBJECT_SELECTIONWITHIN, "Serial ports")) << AllHeard();
  // COM1's row to COM3's, whole: a reader walks the nine cells.
  VARIANT selection;
  VariantInit(&selection);
  ASSERT_EQ(table->get_accSelection(&selection), S_OK);
  ASSERT_EQ(selection.vt, VT_UNKNOWN) << "more than one child comes as a list of them";
  Held<IEnumVARIANT> selected;
  ASSERT_EQ(selection.punkVal->QueryInterface(__uuidof(IEnumVARIANT),
                                              reinterpret_cast<void**>(&selected.object)),
            S_OK);
  // The enumerator in `selected` has its own reference by now, so the one that came with the
  // selection can go.
  selection.punkVal->Release();
  std::vector<std::string> names;
  VARIANT item;
  VariantInit(&item);
  ULONG fetched = 0;
  // Next returns S_FALSE once there is no further item, which ends the loop. Child ids hold no
  // resources, so `item` is reused without clearing.
  while (selected->Next(1, &item, &fetched) == S_OK && fetched == 1) {
    names.push_back(item.vt == VT_I4 ? Name(table.object, item.lVal) : "(not a child id)");
  }
  // Row by row, three cells each: COM1 with no status yet, COM2's three empty cells, then COM3
  // with no status.
  EXPECT_EQ(names, (std::vector<std::string>{"COM1", "\\Device\\Serial0", "", "", "", "", "COM3",
                                             "\\Device\\Serial2", ""}));

  gHeard.clear();
  // The search shows a box that has to be dismissed before the test can go on; exactly one is
  // expected.
  const auto boxes = DismissBoxesDuring([&] { gui_testing::FindAndWait(*window.form); });
  ASSERT_EQ(boxes.size(), 1u);
  gui_testing::Pump();
  // COM1 is free and COM3 was made busy above, so one search gives both statuses. The texts are
  // compared exactly as the program writes them.
  EXPECT_TRUE(HeardOf(EVENT_OBJECT_NAMECHANGE, "is free")) << AllHeard();
  EXPECT_TRUE(HeardOf(EVENT_OBJECT_NAMECHANGE, "in used")) << AllHeard();
  Held<IAccessible> com1;
  ASSERT_NO_FATAL_FAILURE(RowOf(table.object, 1, com1));
  EXPECT_EQ(Name(com1.object, 3), "is free");
}

}  // namespace
