// What only the Win32 back end shows: the window's frame, class and icon, the
// form's font in every control, Tab order, the label's measured size, who
// owns a box, and a window that goes before its form.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture_form.h"
#include "native_windows.h"

namespace {

using gui_testing::Bounds;
using gui_testing::BoundsInParent;
using gui_testing::FixtureWindow;
using gui_testing::Handle;
using gui_testing::kTwoPorts;

// The handle is asserted before anything else because each check below asks Windows about it, and
// a null handle would make them all fail for one cause.
TEST(Win32MainWindow, IsAnOverlappedWindowOfTheDesignedOuterSizeWithItsIcon) {
  FixtureWindow window(kTwoPorts);
  TForm1& form = *window.form;
  const HWND top = Handle(form);
  ASSERT_NE(top, nullptr);

  const Bounds outer = gui_testing::OuterBounds(top);
  EXPECT_EQ(outer.width, 384) << "Windows sizes a window by its outer edges, as designed";
  EXPECT_EQ(outer.height, 278);
  // WS_OVERLAPPEDWINDOW is several style bits together, so the masked value is compared with the
  // whole mask. A test for non-zero would pass with only one of them set.
  EXPECT_EQ(GetWindowLongPtrA(top, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
  // A window class may give a system colour's index plus one in place of a brush handle, which is
  // the form expected here.
  EXPECT_EQ(GetClassLongPtrA(top, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);

  // LoadIconA hands out a shared icon: loading the same resource again gives the same handle. That
  // is why the window's big icon can be compared by handle, and why nothing is destroyed here.
  const HICON mainIcon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
  ASSERT_NE(mainIcon, nullptr) << "MAINICON is carried in the program";
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(top, WM_GETICON, ICON_BIG, 0)), mainIcon);
  EXPECT_NE(SendMessageA(top, WM_GETICON, ICON_SMALL, 0), 0) << "the title bar's icon";

  for (const TControl* control :
       std::initializer_list<const TControl*>{form.StringGrid1, form.Button1, form.Label1}) {
    EXPECT_EQ(GetParent(Handle(*control)), top) << control->Name();
  }
  EXPECT_EQ(gui_testing::ClassOf(Handle(*form.Label1)), "Static");
  EXPECT_EQ(gui_testing::ClassOf(Handle(*form.Button1)), "Button");
  // The button's kind is a number in the low style bits, not a flag, and BS_PUSHBUTTON is 0. The
  // field has to be masked out and compared whole.
  EXPECT_EQ(GetWindowLongPtrA(Handle(*form.Button1), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
}

TEST(Win32MainWindow, EveryControlUsesTheFormsFont) {
  FixtureWindow window(kTwoPorts);
  TForm1& form = *window.form;
  // WM_GETFONT answers null for a control that was never given a font, so the assertion rules out
  // the system default. The loop below then compares handles: the controls must share this one
  // font object, not merely look alike.
  const auto font = reinterpret_cast<HFONT>(SendMessageA(Handle(*form.Button1), WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTA described{};
  ASSERT_NE(GetObjectA(font, sizeof described, &described), 0);
  EXPECT_EQ(described.lfHeight, -11);
  EXPECT_STREQ(described.lfFaceName, "MS Sans Serif");
  EXPECT_EQ(described.lfCharSet, DEFAULT_CHARSET);
  EXPECT_EQ(described.lfWeight, FW_NORMAL);
  for (const TControl* control :
       std::initializer_list<const TControl*>{form.Label1, form.StringGrid1}) {
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(Handle(*control), WM_GETFONT, 0, 0)), font)
        << control->Name();
  }
}

// GetNextDlgTabItem only looks up the neighbour and leaves the focus alone, so the window need not
// be shown. The search wraps round: with two stops, the button is both the next and the previous
// one from the grid.
TEST(Win32MainWindow, TabGoesFromTheGridToTheButtonAndBack) {
  FixtureWindow window(kTwoPorts);
  const HWND top = Handle(*window.form);
  const HWND grid = Handle(*window.form->StringGrid1);
  const HWND button = Handle(*window.form->Button1);
  EXPECT_EQ(GetNextDlgTabItem(top, nullptr, FALSE), grid) << "TabOrder 0 comes first";
  EXPECT_EQ(GetNextDlgTabItem(top, grid, FALSE), button);
  EXPECT_EQ(GetNextDlgTabItem(top, button, FALSE), grid);
  EXPECT_EQ(GetNextDlgTabItem(top, grid, TRUE), button);
  EXPECT_EQ(GetWindowLongPtrA(Handle(*window.form->Label1), GWL_STYLE) & WS_TABSTOP, 0)
      << "a label is passed over";
}

TEST(Win32MainWindow, TheCountLabelSizesItselfToItsText) {
  FixtureWindow window(kTwoPorts);
  TLabel& label = *window.form->Label1;
  const HWND handle = Handle(label);
  // Measures the text independently of the label's own code. A device context from GetDC starts
  // with the system font, so the label's font must be selected first or the extent would be for
  // the wrong one.
  const auto measure = [handle](const std::string& text) {
    const HDC dc = GetDC(handle);
    const HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(handle, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    // The font belongs to the control, so it is taken out of the context again before the context
    // is released.
    SelectObject(dc, previous);
    ReleaseDC(handle, dc);
    return extent;
  };
  RECT client{};
  GetClientRect(Handle(*window.form), &client);
  // One label takes the texts in turn, so a size kept from the text before would show up as a
  // mismatch.
  for (const std::string text : {"2 COM Ports", "--------------", "256 COM Ports"}) {
    label.SetCaption(text);
    const Bounds shown = BoundsInParent(handle);
    EXPECT_EQ(shown.width, measure(text).cx) << text;
    EXPECT_EQ(shown.height, measure(text).cy) << text;
    // Under Wine's frame the three-digit counts would run past the client
    // area from 304: they end at its edge instead.
    EXPECT_EQ(shown.left, std::min(304, static_cast<int>(client.right) - shown.width))
        << text << ": it grows to the right as far as the client area goes";
    EXPECT_EQ(label.Width(), shown.width) << text << ": the label knows its size";
    EXPECT_EQ(label.Height(), shown.height) << text;
  }
}

TEST(Win32MainWindow, ABoxIsTheWindowsOwnAndTheWindowWaitsWhileItIsUp) {
  FixtureWindow window(kTwoPorts);
  const HWND top = Handle(*window.form);
  gui_testing::ShowActive(*window.form);
  for (const char* failure : {"", "Probe broke"}) {
    window.probe->failure = failure;
    const auto boxes = gui_testing::DismissNativeBoxesDuring([&] {
      SendMessageA(Handle(*window.form->Button1), BM_CLICK, 0, 0);
      gui_testing::AwaitPass();
    });
    ASSERT_EQ(boxes.size(), 1u) << failure;
    EXPECT_EQ(boxes[0].buttons, std::vector<std::string>{"OK"}) << failure;
    EXPECT_EQ(boxes[0].owner, top) << failure;
    EXPECT_FALSE(boxes[0].ownerEnabled) << failure << ": the window waits while the box is up";
    EXPECT_TRUE(IsWindowEnabled(top)) << failure << ": and takes input again once it is dismissed";
  }
}

TEST(Win32MainWindow, ItsWindowsMayGoBeforeTheForm) {
  FixtureWindow window(kTwoPorts);
  TForm1& form = *window.form;
  const HWND top = Handle(form);
  const HWND grid = Handle(*form.StringGrid1);

  // A form other than the main one is only hidden by closing it.
  form.Window().Show();
  // Windows' default handling of WM_CLOSE destroys the window. That it still exists afterwards
  // shows the form answers the message itself.
  SendMessageA(top, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(top));
  EXPECT_FALSE(form.Window().IsShown());

  // The raw handles were saved above because the form gives null for them from here on. Destroying
  // a parent also destroys its child windows.
  DestroyWindow(top);
  EXPECT_FALSE(IsWindow(grid)) << "the children went with it";
  for (const TControl* control :
       std::initializer_list<const TControl*>{&form, form.StringGrid1, form.Label1, form.Button1}) {
    // Each control has to forget its handle, since Windows may later give the same value to
    // another window.
    EXPECT_EQ(Handle(*control), nullptr) << control->Name();
  }
  // What the program may still do to a form whose window is gone.
  form.Label1->SetCaption("3 COM Ports");
  form.StringGrid1->SetCell(0, 1, "COM9");
  form.Window().Show();
  EXPECT_FALSE(form.Window().IsShown());
  // The form and its controls are then destroyed with nothing left to destroy.
}

}  // namespace
