// The grid's native side: what it paints, its scroll bar, and the input it
// hands to the shared grid.
// <commctrl.h> builds on <windows.h>.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>
#include <windowsx.h>

#include "fixture_form.h"
#include "native_windows.h"

namespace {

using gui_testing::FixtureWindow;
using gui_testing::Handle;
using gui_testing::kColumnPitch;
using gui_testing::kRowPitch;
using gui_testing::kTwoPorts;

// Drives a real grid window with messages and checks both the shared grid's state, such as its
// current cell, selection and top row, and what Windows reports back: scroll info, capture, focus,
// update area and pixels. Each test gets its own form, shown and pumped by SetUp before the body
// runs. Points are built from the column and row pitches, so they name a place in the client area;
// the row found there depends on the scroll position. The table-driven tests run their steps on
// one grid, so each expectation rests on the state the step before left, and inserting or
// reordering a step changes those after it.
class GridWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.form->Window().Show();
    SetForegroundWindow(Handle(*window_.form));
    gui_testing::Pump();
  }

  TStringGrid& grid() { return *window_.form->StringGrid1; }
  HWND handle() { return Handle(grid()); }

  // cbSize has to be filled in before the call, because Windows uses it to recognise the
  // structure. Should the call fail, the zeroed fields stay and the comparisons with a first row
  // of 1 fail.
  SCROLLINFO ScrollBar() {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(handle(), SB_VERT, &info);
    return info;
  }

  // What the grid paints, as it would paint its window.
  struct Picture {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    // The old bitmap goes back first: a bitmap still selected into a device context cannot be
    // deleted.
    ~Picture() {
      SelectObject(dc, previous);
      DeleteObject(bitmap);
      DeleteDC(dc);
    }
    // The bitmap has the size of the client area and starts at its origin, so x and y are client
    // coordinates. Outside it GetPixel returns CLR_INVALID, which equals no real colour.
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
  };
  std::unique_ptr<Picture> Paint() {
    auto picture = std::make_unique<Picture>();
    RECT client{};
    GetClientRect(handle(), &client);
    const HDC screen = GetDC(nullptr);
    picture->dc = CreateCompatibleDC(screen);
    // Made from the screen's context, not the new memory one: a fresh memory context holds a 1 by
    // 1 monochrome bitmap, and a bitmap compatible with it would have no colours to compare.
    picture->bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    ReleaseDC(nullptr, screen);
    picture->previous = SelectObject(picture->dc, picture->bitmap);
    // Sent, not posted, so the drawing is complete on return. The background flag makes the grid
    // fill the area beyond its cells too, which the test for the area right of the last column
    // reads.
    SendMessageA(handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(picture->dc),
                 PRF_CLIENT | PRF_ERASEBKGND);
    return picture;
  }

  void Key(WPARAM key, bool shift = false, bool control = false) {
    // The grid reads Shift and Ctrl from the keyboard state, as it is when a
    // key message is handled.
    BYTE saved[256] = {};
    GetKeyboardState(saved);
    BYTE held[256] = {};
    std::copy(std::begin(saved), std::end(saved), std::begin(held));
    // 0x80 is the high bit of a key's state byte, which means the key is down. The other keys keep
    // the state they had.
    held[VK_SHIFT] = shift ? 0x80 : 0;
    held[VK_CONTROL] = control ? 0x80 : 0;
    SetKeyboardState(held);
    SendMessageA(handle(), WM_KEYDOWN, key, 0);
    // The message has been handled by now, so the state can go back; otherwise a held Shift or
    // Ctrl would leak into later key presses.
    SetKeyboardState(saved);
  }

  static LPARAM At(int x, int y) { return MAKELPARAM(x, y); }
  // The offset of 20 and 10 lands inside the cell, clear of its grid lines. With a pitch of 91 by
  // 26, column 1 and row 3 give the point 111, 88. The row counts from the top of the window, so
  // it is the grid's own row only while the top row is 1.
  static LPARAM AtCell(int col, int row) {
    return At(col * kColumnPitch + 20, row * kRowPitch + 10);
  }

  FixtureWindow window_{kTwoPorts};
};

TEST_F(GridWindow, HasASunkenBorderAndOnlyAVerticalScrollBar) {
  const LONG_PTR style = GetWindowLongPtrA(handle(), GWL_STYLE);
  EXPECT_NE(style & WS_VSCROLL, 0);
  EXPECT_EQ(style & WS_HSCROLL, 0);
  EXPECT_NE(style & WS_TABSTOP, 0);
  EXPECT_NE(GetWindowLongPtrA(handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  // Compared as a whole rather than by bit, so an extra flag such as DLGC_WANTTAB, which would
  // keep Tab inside the grid, fails here.
  EXPECT_EQ(SendMessageA(handle(), WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS)
      << "arrows move in the grid, Tab leaves it";
}

TEST_F(GridWindow, TheScrollBarSpansTheRowsThatCanBeAtTheTop) {
  RECT client{};
  GetClientRect(handle(), &client);
  // The header takes one pitch off the height, and the division drops a last row that shows only
  // in part. A client area 229 high with a pitch of 26 leaves 203, which is 7 whole rows.
  const int visible = (client.bottom - kRowPitch) / kRowPitch;
  EXPECT_EQ(grid().VisibleRowCount(), visible) << "the client height reached the grid";

  const SCROLLINFO bar = ScrollBar();
  EXPECT_EQ(bar.nMin, 1) << "the header row never scrolls";
  EXPECT_EQ(static_cast<int>(bar.nPage), visible);
  // Windows stops the thumb at nMax - nPage + 1. With rows 1 to 255 and a page of 7 that is 249,
  // the top row from which row 255 is the last one in view.
  EXPECT_EQ(bar.nMax - static_cast<int>(bar.nPage) + 1, 256 - visible) << "the last top row";
  EXPECT_EQ(bar.nPos, 1);
}

TEST_F(GridWindow, EveryScrollBarRequestMovesTheTopRowAndTheThumbFollows) {
  const int page = grid().VisibleRowCount();
  const int last = grid().MaxTopRow();
  struct Step {
    const char* what;
    WPARAM request;
    int top;
  };
  // With a page of 7 the top row runs 1, 2, 9, 8, 1, then stays at 1, jumps to the last top row
  // and stays there through the page down and the end of the drag, and returns to 1.
  const Step steps[] = {
      {"a line down", SB_LINEDOWN, 2},
      {"a page down", SB_PAGEDOWN, 2 + page},
      {"a line up", SB_LINEUP, 1 + page},
      {"a page up", SB_PAGEUP, 1},
      {"a line up at the top", SB_LINEUP, 1},
      {"the bottom", SB_BOTTOM, last},
      {"a page down at the bottom", SB_PAGEDOWN, last},
      {"the end of a drag", SB_ENDSCROLL, last},
      {"the top", SB_TOP, 1},
  };
  for (const Step& step : steps) {
    // The request sits in the low word of wParam; the zero lParam marks the window's own scroll
    // bar rather than a separate control.
    SendMessageA(handle(), WM_VSCROLL, step.request, 0);
    EXPECT_EQ(grid().TopRow(), step.top) << step.what;
    EXPECT_EQ(ScrollBar().nPos, step.top) << step.what;
  }
}

TEST_F(GridWindow, KeysMoveTheCurrentCellAndShiftExtendsTheSelection) {
  const int page = grid().VisibleRowCount();
  struct Press {
    const char* what;
    WPARAM key;
    bool shift;
    bool control;
    int col;
    int row;
    TGridRect selection;
  };
  // A plain key collapses the selection to the new current cell, while Shift keeps the cell where
  // the range began. From 2, 2, Shift+Down and Shift+Left bring the current cell to 1, 3, and the
  // selection is stored in order as left 1, top 2, right 2, bottom 3. Ctrl+End and Ctrl+Home
  // change the row and leave the column alone.
  const Press presses[] = {
      {"Down", VK_DOWN, false, false, 1, 2, {1, 2, 1, 2}},
      {"Right", VK_RIGHT, false, false, 2, 2, {2, 2, 2, 2}},
      {"Right at the last column", VK_RIGHT, false, false, 2, 2, {2, 2, 2, 2}},
      {"Shift+Down", VK_DOWN, true, false, 2, 3, {2, 2, 2, 3}},
      {"Shift+Left", VK_LEFT, true, false, 1, 3, {1, 2, 2, 3}},
      {"Up", VK_UP, false, false, 1, 2, {1, 2, 1, 2}},
      {"Left into the fixed column", VK_LEFT, false, false, 1, 2, {1, 2, 1, 2}},
      {"End", VK_END, false, false, 2, 2, {2, 2, 2, 2}},
      {"Home", VK_HOME, false, false, 1, 2, {1, 2, 1, 2}},
      {"Page Down", VK_NEXT, false, false, 1, 2 + page, {1, 2 + page, 1, 2 + page}},
      {"Shift+Page Up", VK_PRIOR, true, false, 1, 2, {1, 2, 1, 2 + page}},
      {"Ctrl+End", VK_END, false, true, 1, 255, {1, 255, 1, 255}},
      {"Ctrl+Home", VK_HOME, false, true, 1, 1, {1, 1, 1, 1}},
      {"Shift+Ctrl+End", VK_END, true, true, 1, 255, {1, 1, 1, 255}},
  };
  for (const Press& press : presses) {
    Key(press.key, press.shift, press.control);
    EXPECT_EQ(grid().Col(), press.col) << press.what;
    EXPECT_EQ(grid().Row(), press.row) << press.what;
    EXPECT_EQ(grid().Selection(), press.selection) << press.what;
    EXPECT_EQ(ScrollBar().nPos, grid().TopRow()) << press.what << ": the thumb follows";
    EXPECT_GE(grid().Row(), grid().TopRow()) << press.what << ": the current row is in view";
    EXPECT_LT(grid().Row(), grid().TopRow() + page) << press.what;
  }
}

TEST_F(GridWindow, TheMouseSelectsAndDragsOutARange) {
  struct Gesture {
    const char* what;
    UINT message;
    WPARAM buttons;
    LPARAM at;
    int col;
    int row;
    TGridRect selection;
  };
  // The click anchors the range at 2, 3. Dragging over the header corner is held to the first body
  // cell, giving 1, 1 to 2, 3. The header click changes neither the cell nor the anchor, so the
  // later Shift+click still extends from 2, 3. Shift arrives in the message's MK_SHIFT flag here,
  // as the keyboard state is not touched.
  const Gesture gestures[] = {
      {"a click", WM_LBUTTONDOWN, MK_LBUTTON, AtCell(2, 3), 2, 3, {2, 3, 2, 3}},
      {"a drag", WM_MOUSEMOVE, MK_LBUTTON, AtCell(1, 5), 1, 5, {1, 3, 2, 5}},
      {"a drag over the header", WM_MOUSEMOVE, MK_LBUTTON, AtCell(0, 0), 1, 1, {1, 1, 2, 3}},
      {"the release", WM_LBUTTONUP, 0, AtCell(1, 1), 1, 1, {1, 1, 2, 3}},
      {"a move with no button", WM_MOUSEMOVE, 0, AtCell(2, 6), 1, 1, {1, 1, 2, 3}},
      {"a click on a header", WM_LBUTTONDOWN, MK_LBUTTON, AtCell(1, 0), 1, 1, {1, 1, 2, 3}},
      {"its release", WM_LBUTTONUP, 0, AtCell(1, 0), 1, 1, {1, 1, 2, 3}},
      {"a Shift+click, from where the range began",
       WM_LBUTTONDOWN,
       MK_LBUTTON | MK_SHIFT,
       AtCell(2, 4),
       2,
       4,
       {2, 3, 2, 4}},
      {"its release", WM_LBUTTONUP, MK_SHIFT, AtCell(2, 4), 2, 4, {2, 3, 2, 4}},
      {"a double click", WM_LBUTTONDBLCLK, MK_LBUTTON, AtCell(1, 2), 1, 2, {1, 2, 1, 2}},
      {"its release", WM_LBUTTONUP, 0, AtCell(1, 2), 1, 2, {1, 2, 1, 2}},
  };
  for (const Gesture& gesture : gestures) {
    SendMessageA(handle(), gesture.message, gesture.buttons, gesture.at);
    EXPECT_EQ(grid().Col(), gesture.col) << gesture.what;
    EXPECT_EQ(grid().Row(), gesture.row) << gesture.what;
    EXPECT_EQ(grid().Selection(), gesture.selection) << gesture.what;
    // The button flag is set in the press and drag messages and clear in the release, so this
    // expects capture from the press on, even on a header, and none once the button is up.
    const bool held = (gesture.buttons & MK_LBUTTON) != 0;
    EXPECT_EQ(GetCapture() == handle(), held) << gesture.what << ": the mouse is held while down";
  }
  EXPECT_EQ(GetFocus(), handle()) << "a click takes the focus";
}

TEST_F(GridWindow, PaintsHeadersOnTheButtonFaceAndTheSelectionHighlighted) {
  // Focus comes before the picture is taken, because the focus rectangle checked further down is
  // painted only with it.
  SetFocus(handle());
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  auto picture = Paint();
  struct Pixel {
    const char* what;
    int x;
    int y;
    COLORREF colour;
  };
  // An offset of 85, 20 lies toward the lower right of a cell, away from text that starts at the
  // top left, and short of the grid line: at a pitch of 91 by 26 a cell covers 0 to 89 and 0 to
  // 24. The selected cell is 1, 1, where a new grid starts.
  const Pixel pixels[] = {
      {"the header row", 85, 20, face},
      {"the header row's last column", 2 * kColumnPitch + 85, 20, face},
      {"the port column", 85, kRowPitch * 2 + 20, face},
      {"the selected cell", kColumnPitch + 85, kRowPitch + 20, highlight},
      {"a cell", kColumnPitch + 85, kRowPitch * 2 + 20, window},
      {"right of the last column", 3 * kColumnPitch + 1, kRowPitch * 2 + 20, window},
  };
  for (const Pixel& pixel : pixels) {
    EXPECT_EQ(picture->At(pixel.x, pixel.y), pixel.colour) << pixel.what;
  }

  // The last pixel of each pitch belongs to the grid line, so this is the line between columns 0
  // and 1.
  const COLORREF line = picture->At(kColumnPitch - 1, kRowPitch * 2 + 10);
  EXPECT_NE(line, window) << "a grid line separates the columns";
  EXPECT_NE(line, face);
  EXPECT_EQ(picture->At(kColumnPitch + 40, kRowPitch * 2 - 1), line) << "and the rows";

  // A header cell's raised edge: light along the top, shadow down the right.
  EXPECT_EQ(picture->At(40, kRowPitch), GetSysColor(COLOR_BTNHIGHLIGHT));
  // One pixel in from the grid line is the last column of the header cell itself.
  EXPECT_EQ(picture->At(kColumnPitch - 2, kRowPitch + 10), GetSysColor(COLOR_BTNSHADOW));

  // "COM1" is written at the top left of its cell.
  int inked = 0;
  for (int x = 2; x < 40; ++x) {
    for (int y = kRowPitch + 2; y < kRowPitch + 18; ++y) inked += picture->At(x, y) != face;
  }
  // A low threshold rather than an exact count, so the test does not depend on how a font shapes
  // its letters.
  EXPECT_GT(inked, 10) << "the port name is drawn";
  int blankBelow = 0;
  for (int x = 2; x < 40; ++x) blankBelow += picture->At(x, kRowPitch + 22) != face;
  EXPECT_EQ(blankBelow, 0) << "from the top, 2 pixels in";

  // The current cell carries the focus rectangle only while the grid has the focus.
  const auto edgeMarked = [&](const Picture& p) {
    int marked = 0;
    for (int x = kColumnPitch; x < 2 * kColumnPitch - 1; ++x)
      marked += p.At(x, kRowPitch) != highlight;
    return marked;
  };
  EXPECT_GT(edgeMarked(*picture), 0);
  SetFocus(Handle(*window_.form->Button1));
  EXPECT_EQ(edgeMarked(*Paint()), 0);
}

TEST_F(GridWindow, TheTipOverACellIsItsHintAskedForWhenItShows) {
  int asked = 0;
  std::string learnt = "";
  // Both locals are captured by reference: the count shows when the grid asks, and a later change
  // to the learnt text appears in the next answer. The ampersand and the line break must reach the
  // tip unchanged.
  grid().SetOnCellHint([&](int col, int row) -> std::string {
    ++asked;
    if (row != 3) return "";
    return "COM" + std::to_string(col) + " & co\nHeld by: minicom" + learnt;
  });
  const HWND tip = gui_testing::TipOf(handle());
  ASSERT_NE(tip, nullptr);
  // One tool serves the whole grid; its rectangle moves to the cell under the pointer, as the
  // table below checks.
  ASSERT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 1);

  const auto shownText = [&] { return gui_testing::TipText(handle(), tip); };
  const auto toolRect = [&] {
    TOOLINFOA tool{};
    // The size without the structure's last, reserved field, which the common controls before
    // version 6 also accept; they reject the full size.
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    SendMessageA(tip, TTM_ENUMTOOLSA, 0, reinterpret_cast<LPARAM>(&tool));
    return tool.rect;
  };
  struct Rest {
    const char* what;
    LPARAM at;
    std::string text;
    RECT tool;
  };
  // A RECT leaves out its right and bottom edges, so the minus one keeps the grid line outside the
  // tool. At a pitch of 91 by 26, cell 1, 3 is 91, 78 to 181, 103. Off the columns the tool is
  // empty.
  const Rest rests[] = {
      {"a cell with a hint",
       AtCell(1, 3),
       "COM1 & co\nHeld by: minicom",
       {kColumnPitch, 3 * kRowPitch, 2 * kColumnPitch - 1, 4 * kRowPitch - 1}},
      {"another cell of the row",
       AtCell(2, 3),
       "COM2 & co\nHeld by: minicom",
       {2 * kColumnPitch, 3 * kRowPitch, 3 * kColumnPitch - 1, 4 * kRowPitch - 1}},
      {"a cell without one",
       AtCell(1, 2),
       "",
       {kColumnPitch, 2 * kRowPitch, 2 * kColumnPitch - 1, 3 * kRowPitch - 1}},
      {"right of the columns", At(3 * kColumnPitch + 1, 10), "", {0, 0, 0, 0}},
  };
  for (const Rest& rest : rests) {
    SendMessageA(handle(), WM_MOUSEMOVE, 0, rest.at);
    EXPECT_EQ(shownText(), rest.text) << rest.what;
    const RECT tool = toolRect();
    EXPECT_EQ(tool.left, rest.tool.left) << rest.what << ": the tool is the cell";
    EXPECT_EQ(tool.top, rest.tool.top) << rest.what;
    EXPECT_EQ(tool.right, rest.tool.right) << rest.what;
    EXPECT_EQ(tool.bottom, rest.tool.bottom) << rest.what;
  }

  // Asked afresh: what the owner learns shows without the pointer moving.
  SendMessageA(handle(), WM_MOUSEMOVE, 0, AtCell(1, 3));
  learnt = " (1234, open)";
  // Read after the pointer has moved, so the rise in the count can come only from fetching the
  // text.
  const int before = asked;
  EXPECT_EQ(shownText(), "COM1 & co\nHeld by: minicom (1234, open)");
  EXPECT_GT(asked, before);
  // Scrolled under a resting pointer, the row there is another one.
  SendMessageA(handle(), WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(shownText(), "") << "row 4 now lies under the pointer";
}

TEST_F(GridWindow, ABurstOfChangesWaitsForTheLoopToPaint) {
  gui_testing::Pump();
  RECT pending{};
  // The FALSE keeps the query from sending an erase message, so asking does not alter what is
  // being measured.
  EXPECT_FALSE(GetUpdateRect(handle(), &pending, FALSE)) << "nothing to paint yet";
  // Were a change painted at once, the update area would be empty again by the check that follows.
  for (int row = 1; row < 10; ++row) grid().SetCell(2, row, "is free");
  EXPECT_TRUE(GetUpdateRect(handle(), &pending, FALSE)) << "a change marks the grid for painting";
  gui_testing::Pump();
  EXPECT_FALSE(GetUpdateRect(handle(), &pending, FALSE)) << "painted once the loop ran";
}

// The cell (1, 2) as the grid paints it, beside the text drawn by hand where
// the grid draws a cell's text, in its font and colours.
TEST_F(GridWindow, TextOutsideTheAnsiCodePageIsDrawnAsWritten) {
  // Starts from the grid's own picture and redraws only the one cell, so both sides share the same
  // bitmap format and surroundings.
  const auto drawnByHand = [&](const std::wstring& wide) {
    auto picture = Paint();
    RECT cell{kColumnPitch, 2 * kRowPitch, 2 * kColumnPitch - 1, 3 * kRowPitch - 1};
    FillRect(picture->dc, &cell, GetSysColorBrush(COLOR_WINDOW));
    const HGDIOBJ font = SelectObject(
        picture->dc, reinterpret_cast<HFONT>(SendMessageW(handle(), WM_GETFONT, 0, 0)));
    SetBkMode(picture->dc, TRANSPARENT);
    SetTextColor(picture->dc, GetSysColor(COLOR_WINDOWTEXT));
    // Inset by 2 pixels at the left, top and right but not at the bottom, to match where the grid
    // puts a cell's text.
    RECT text{cell.left + 2, cell.top + 2, cell.right - 2, cell.bottom};
    DrawTextW(picture->dc, wide.c_str(), static_cast<int>(wide.size()), &text,
              DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(picture->dc, font);
    return picture;
  };
  const auto cellOf = [](const Picture& picture) {
    std::vector<COLORREF> pixels;
    // Stops short of the grid lines, which the hand-drawn fill does not touch either.
    for (int y = 2 * kRowPitch; y < 3 * kRowPitch - 1; ++y) {
      for (int x = kColumnPitch; x < 2 * kColumnPitch - 1; ++x) pixels.push_back(picture.At(x, y));
    }
    return pixels;
  };
  // The first literal is split before its 0 because a hex escape takes in every hex digit that
  // follows, and would swallow it. Each pair spells one name twice: the bytes c3 a9, for instance,
  // are U+00E9.
  const struct {
    const char* utf8;
    const wchar_t* wide;
  } names[] = {{"\\Device\\\xe4\xb8\xb2\xe5\x8f\xa3"
                "0",
                L"\\Device\\\u4e32\u53e3"
                L"0"},
               {"\xce\xa9", L"\u03a9"},
               {"\\Device\\S\xc3\xa9rial0", L"\\Device\\S\u00e9rial0"}};
  for (const auto& name : names) {
    SCOPED_TRACE(name.utf8);
    // Row 2 is outside the selection, which stays at 1, 1, so the cell is painted in the plain
    // window colours used by hand above.
    grid().SetCell(1, 2, name.utf8);
    EXPECT_EQ(cellOf(*Paint()), cellOf(*drawnByHand(name.wide)));
    // For the first name this is its text with each character replaced by a question mark, so the
    // check fails if the reference drawing could not tell the two apart.
    EXPECT_NE(cellOf(*drawnByHand(name.wide)), cellOf(*drawnByHand(L"\\Device\\??0")))
        << "the name's own characters, not the code page's stand-ins";
  }
}

// A tip's text may hold what the ANSI code page lacks: the tip is told to
// ask in UTF-16, and gets the hint's UTF-8 as UTF-16.
TEST_F(GridWindow, TheTipAsksForItsTextInUtf16) {
  grid().SetOnCellHint([](int, int row) -> std::string {
    return row == 3 ? "Name: \xe4\xb8\xb2\xe5\x8f\xa3 \xce\xa9 S\xc3\xa9rie" : "";
  });
  const HWND tip = gui_testing::TipOf(handle());
  ASSERT_NE(tip, nullptr);
  // A control asks its parent this to learn whether to send the wide or the ANSI form of its
  // notifications.
  EXPECT_EQ(SendMessageW(handle(), WM_NOTIFYFORMAT, reinterpret_cast<WPARAM>(tip), NF_QUERY),
            NFR_UNICODE);
  // The pointer must rest on a cell first, as the request that follows names none.
  SendMessageW(handle(), WM_MOUSEMOVE, 0, AtCell(1, 3));
  NMTTDISPINFOW request{};
  // The test plays the tip's part: the header holds the sender, the tool's id and the notification
  // code.
  request.hdr = {tip, 0, TTN_GETDISPINFOW};
  SendMessageW(handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request));
  // An assertion that ends the test, since the next line reads through the pointer.
  ASSERT_NE(request.lpszText, nullptr);
  EXPECT_EQ(std::wstring(request.lpszText), L"Name: \u4e32\u53e3 \u03a9 S\u00e9rie");
}

}  // namespace
