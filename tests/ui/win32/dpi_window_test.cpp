// The window at the DPI of its monitor: the layout is designed for 96 pixels
// an inch and grows with the screen, at creation and when the window moves to
// a monitor of another density. The same program runs in a prefix at 96 and,
// as windows_dpi_tests, at 144 (QUILLMERE_WINE_LOGPIXELS).
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_form.h"
#include "modal_boxes.h"
#include "native_windows.h"

namespace {

using gui_testing::Bounds;
using gui_testing::BoundsInParent;
using gui_testing::FixtureWindow;
using gui_testing::Handle;
using gui_testing::kTwoPorts;

// What the description gives, at 96 as designed and scaled by 1.5, halves
// rounded away from zero as Windows's MulDiv does: 297 x 233 becomes 446 x 350,
// a 90 x 25 cell 135 x 38, the -11 font -17. The grid lines stay one pixel.
struct Layout {
  int dpi;
  int outerWidth, outerHeight;
  Bounds grid, button;
  int labelLeft, labelTop;
  int fontHeight;
  vcl::Rect firstBodyCell;  // column 1, row 1
};

constexpr Layout kLayouts[] = {
    {96, 384, 278, {0, 0, 297, 233}, {304, 32, 57, 25}, 304, 8, -11, {91, 26, 181, 51}},
    {144, 576, 417, {0, 0, 446, 350}, {456, 48, 86, 38}, 456, 12, -17, {136, 39, 271, 77}},
};

const Layout* LayoutAt(int dpi) {
  for (const Layout& layout : kLayouts) {
    if (layout.dpi == dpi) return &layout;
  }
  return nullptr;
}

void ExpectLayout(TForm1& form, const Layout& layout) {
  const HWND top = Handle(form);
  const Bounds outer = gui_testing::OuterBounds(top);
  EXPECT_EQ(outer.width, layout.outerWidth);
  EXPECT_EQ(outer.height, layout.outerHeight);
  EXPECT_EQ(BoundsInParent(Handle(*form.StringGrid1)), layout.grid);
  EXPECT_EQ(BoundsInParent(Handle(*form.Button1)), layout.button);
  const Bounds label = BoundsInParent(Handle(*form.Label1));
  EXPECT_EQ(label.left, layout.labelLeft);
  EXPECT_EQ(label.top, layout.labelTop);

  for (const TControl* control :
       std::initializer_list<const TControl*>{form.Label1, form.Button1, form.StringGrid1}) {
    const auto font = reinterpret_cast<HFONT>(SendMessageA(Handle(*control), WM_GETFONT, 0, 0));
    LOGFONTA described{};
    ASSERT_NE(GetObjectA(font, sizeof described, &described), 0) << control->Name();
    EXPECT_EQ(described.lfHeight, layout.fontHeight) << control->Name();
  }
  // The label is as wide as its text in the font it now has.
  const HWND labelWindow = Handle(*form.Label1);
  const HDC dc = GetDC(labelWindow);
  const HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(labelWindow, WM_GETFONT, 0, 0)));
  SIZE text{};
  GetTextExtentPoint32A(dc, form.Label1->Caption().c_str(),
                        static_cast<int>(form.Label1->Caption().size()), &text);
  SelectObject(dc, previous);
  ReleaseDC(labelWindow, dc);
  EXPECT_EQ(label.width, text.cx);

  const vcl::Rect cell = form.StringGrid1->CellRect(1, 1);
  EXPECT_EQ(cell.left, layout.firstBodyCell.left);
  EXPECT_EQ(cell.top, layout.firstBodyCell.top);
  EXPECT_EQ(cell.right, layout.firstBodyCell.right);
  EXPECT_EQ(cell.bottom, layout.firstBodyCell.bottom);
}

TEST(Dpi, TheWindowIsCreatedAtItsMonitorsDpi) {
  FixtureWindow window(kTwoPorts);
  const int dpi = static_cast<int>(GetDpiForWindow(Handle(*window.form)));
  if (const char* wanted = std::getenv("QUILLMERE_WINE_LOGPIXELS")) {
    ASSERT_EQ(dpi, std::atoi(wanted)) << "the prefix's LogPixels did not take";
  }
  const Layout* layout = LayoutAt(dpi);
  ASSERT_NE(layout, nullptr) << "no layout written down for " << dpi << " DPI";
  SCOPED_TRACE("at " + std::to_string(dpi) + " DPI");
  ExpectLayout(*window.form, *layout);
}

TEST(Dpi, MovingToAMonitorOfAnotherDpiScalesTheLayoutIntoTheSuggestedRectangle) {
  FixtureWindow window(kTwoPorts);
  const HWND top = Handle(*window.form);
  // Up and back down: at 96 again not a pixel differs from the design.
  for (const Layout& layout : {kLayouts[1], kLayouts[0]}) {
    SCOPED_TRACE("to " + std::to_string(layout.dpi) + " DPI");
    RECT suggested{40, 30, 40 + layout.outerWidth, 30 + layout.outerHeight};
    SendMessageA(top, WM_DPICHANGED, MAKEWPARAM(layout.dpi, layout.dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(gui_testing::OuterBounds(top),
              (Bounds{40, 30, layout.outerWidth, layout.outerHeight}));
    ExpectLayout(*window.form, layout);
  }
}

// The count label sits near the window's right edge, which cuts what runs
// past it: whatever the count, the whole caption must show between the
// label's left and the client area's right edge, in the font the label has at
// this DPI, and the label must stay clear of the grid.
TEST(Dpi, TheCountShowsWholeForEveryCount) {
  // A map that cannot be opened leaves the label its designed caption.
  std::unique_ptr<FixtureWindow> window;
  gui_testing::DismissNativeBoxesDuring([&] {
    window = std::make_unique<FixtureWindow>(std::vector<testing_support::MapValue>{}, false);
  });
  TLabel& label = *window->form->Label1;
  std::vector<std::string> captions = {label.Caption()};
  for (int count = 0; count <= 255; ++count) {
    captions.push_back(std::to_string(count) + " COM Ports");
  }
  const HWND top = Handle(*window->form);
  const HWND shown = Handle(label);
  RECT client{};
  GetClientRect(top, &client);
  const Bounds grid = BoundsInParent(Handle(*window->form->StringGrid1));

  for (const std::string& caption : captions) {
    label.SetCaption(caption);
    const HDC dc = GetDC(shown);
    const HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(shown, WM_GETFONT, 0, 0)));
    SIZE text{};
    GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &text);
    SelectObject(dc, previous);
    ReleaseDC(shown, dc);
    const Bounds where = BoundsInParent(shown);
    EXPECT_LE(text.cx, client.right - where.left)
        << "'" << caption << "' at " << GetDpiForWindow(top) << " DPI, from " << where.left
        << " in a client area " << client.right << " wide";
    EXPECT_GE(where.width, text.cx) << "'" << caption << "'";
    EXPECT_GE(where.left, grid.left + grid.width) << "'" << caption << "' over the grid";
  }

  // Every value is counted, and a count of four digits or more is wider than
  // the room beside the grid: the caption breaks into lines there, each of
  // which shows whole, clear of the grid and of the button below.
  const Bounds button = BoundsInParent(Handle(*window->form->Button1));
  for (const int count : {1000, 10000, std::numeric_limits<int>::max()}) {
    const std::string caption = std::to_string(count) + " COM Ports";
    label.SetCaption(caption);
    const Bounds where = BoundsInParent(shown);
    // Measured as the static control draws it, which breaks lines only when
    // its style says so.
    const bool wraps = (GetWindowLongA(shown, GWL_STYLE) & SS_TYPEMASK) != SS_LEFTNOWORDWRAP;
    const HDC dc = GetDC(shown);
    const HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(shown, WM_GETFONT, 0, 0)));
    RECT drawn{0, 0, where.width, 0};
    DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &drawn,
              DT_CALCRECT | DT_LEFT | DT_EXPANDTABS | DT_NOPREFIX | (wraps ? DT_WORDBREAK : 0));
    SelectObject(dc, previous);
    ReleaseDC(shown, dc);
    std::ostringstream said;
    said << "'" << caption << "' drawn in " << drawn.right << " x " << drawn.bottom
         << (wraps ? " broken into lines" : " on one line") << ", the label at " << where
         << " in a client area " << client.right << " x " << client.bottom << " at "
         << GetDpiForWindow(top) << " DPI";
    EXPECT_LE(drawn.right, where.width) << said.str();
    EXPECT_LE(drawn.bottom, where.height) << said.str();
    EXPECT_TRUE(where.left >= 0 && where.top >= 0 && where.left + where.width <= client.right &&
                where.top + where.height <= client.bottom)
        << said.str() << ": it should be inside";
    EXPECT_GE(where.left, grid.left + grid.width) << said.str() << ": over the grid";
    const bool overButton =
        where.left < button.left + button.width && button.left < where.left + where.width &&
        where.top < button.top + button.height && button.top < where.top + where.height;
    EXPECT_FALSE(overButton) << said.str() << ": over the button at " << button;
  }
}

}  // namespace
