/*
 * Checks the form on real Win32 windows, built from an in-memory device map and a probe that the
 * tests script. Construction already reads the map and fills the grid and the label, so many
 * checks need no message loop; the others show the form and click Find with a sent BM_CLICK. Such
 * a click returns after its message box has closed, so it has to run inside DismissBoxesDuring,
 * which dismisses the boxes and hands back what they showed. The last tests cover resizing,
 * windows that go before their form, and form descriptions that cannot be loaded.
 */
#include <gtest/gtest.h>

#include "fixture_form.h"
#include "modal_boxes.h"
#include "native_windows.h"

namespace {

using gui_testing::Bounds;
using gui_testing::BoundsInParent;
using gui_testing::DismissBoxesDuring;
using gui_testing::FixtureWindow;
using gui_testing::Handle;
using gui_testing::TextOf;
using testing_support::MapValue;

// COM3 stands before COM1 here, yet each port goes to the row of its number: COM1 to row 1, COM3
// to row 3, and row 2 stays empty.
const std::vector<MapValue> kTwoPorts = {{"\\Device\\Serial2", "COM3"},
                                         {"\\Device\\Serial0", "COM1"}};

// Brings the form up the way the loop does, so that it is active and the
// boxes it causes are owned by it.
void ShowActive(TForm& form) {
  form.Window().Show();
  SetForegroundWindow(Handle(form));
  gui_testing::Pump();
}

TEST(MainWindow, IsLaidOutAsItsDescriptionSays) {
  FixtureWindow window(kTwoPorts);
  TForm1& form = *window.form;
  const HWND top = Handle(form);
  ASSERT_NE(top, nullptr);

  EXPECT_EQ(gui_testing::WindowText(top), "Quillmere");
  const Bounds outer = gui_testing::OuterBounds(top);
  EXPECT_EQ(outer.width, 384) << "Windows sizes a window by its outer edges, as designed";
  EXPECT_EQ(outer.height, 278);
  // The constant is a group of style bits: the mask checks that all of them are set and ignores
  // the others a window may carry.
  EXPECT_EQ(GetWindowLongPtrA(top, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
  // A window class names a system colour as its index plus one, since index 0 would otherwise read
  // as no brush.
  EXPECT_EQ(GetClassLongPtrA(top, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
  EXPECT_FALSE(form.Window().IsShown()) << "shown only when the loop starts";

  const HICON mainIcon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
  ASSERT_NE(mainIcon, nullptr) << "MAINICON is carried in the program";
  // LoadIcon gives a shared handle, so the big icon can be compared by handle. The small one may
  // have a handle of its own, so it is just checked to exist.
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(top, WM_GETICON, ICON_BIG, 0)), mainIcon);
  EXPECT_NE(SendMessageA(top, WM_GETICON, ICON_SMALL, 0), 0) << "the title bar's icon";

  struct Placed {
    const char* what;
    const TControl& control;
    Bounds bounds;
    const char* text;
  };
  const Placed placed[] = {
      {"the grid", *form.StringGrid1, {0, 0, 297, 233}, ""},
      {"the button", *form.Button1, {304, 32, 57, 25}, "Find"},
  };
  for (const Placed& p : placed) {
    ASSERT_NE(Handle(p.control), nullptr) << p.what;
    EXPECT_EQ(GetParent(Handle(p.control)), top) << p.what;
    EXPECT_EQ(BoundsInParent(Handle(p.control)), p.bounds) << p.what;
    EXPECT_EQ(TextOf(p.control), p.text) << p.what;
  }
  const Bounds label = BoundsInParent(Handle(*form.Label1));
  EXPECT_EQ(label.left, 304);
  EXPECT_EQ(label.top, 8);
  EXPECT_EQ(gui_testing::ClassOf(Handle(*form.Label1)), "Static");
  EXPECT_EQ(gui_testing::ClassOf(Handle(*form.Button1)), "Button");
  // BS_PUSHBUTTON is 0, so the type bits have to be isolated and compared; a plain bit test for it
  // could not tell one button type from another.
  EXPECT_EQ(GetWindowLongPtrA(Handle(*form.Button1), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
}

TEST(MainWindow, EveryControlUsesTheFormsFont) {
  FixtureWindow window(kTwoPorts);
  TForm1& form = *window.form;
  const auto font = reinterpret_cast<HFONT>(SendMessageA(Handle(*form.Button1), WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTA described{};
  ASSERT_NE(GetObjectA(font, sizeof described, &described), 0);
  // A negative height is the character height without internal leading: 8 points at 96 dots per
  // inch is 8 * 96 / 72 = 10.67, rounded to 11.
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

TEST(MainWindow, TabGoesFromTheGridToTheButtonAndBack) {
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

TEST(MainWindow, ConstructionFillsTheTableAndTheCount) {
  FixtureWindow window(kTwoPorts);
  const TStringGrid& grid = *window.form->StringGrid1;
  EXPECT_EQ(grid.Cell(0, 0), "COM Port");
  EXPECT_EQ(grid.Cell(1, 0), "Physical Location");
  EXPECT_EQ(grid.Cell(2, 0), "In Use");
  EXPECT_EQ(grid.Cell(0, 1), "COM1");
  EXPECT_EQ(grid.Cell(1, 1), "\\Device\\Serial0");
  EXPECT_EQ(grid.Cell(0, 3), "COM3");
  EXPECT_EQ(grid.Cell(0, 2), "");
  EXPECT_EQ(TextOf(*window.form->Label1), "2 COM Ports");

  // An empty map still opens, so it is counted as 0; the dashes are for a map that cannot be
  // opened.
  FixtureWindow empty({});
  EXPECT_EQ(TextOf(*empty.form->Label1), "0 COM Ports");
}

TEST(MainWindow, TheCountLabelSizesItselfToItsText) {
  FixtureWindow window(kTwoPorts);
  TLabel& label = *window.form->Label1;
  const HWND handle = Handle(label);
  // A fresh device context has the system font selected, so the label's own font goes in before
  // measuring, and the old one back before the context is released.
  const auto measure = [handle](const std::string& text) {
    const HDC dc = GetDC(handle);
    const HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(handle, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, previous);
    ReleaseDC(handle, dc);
    return extent;
  };
  for (const std::string text : {"2 COM Ports", "--------------", "256 COM Ports"}) {
    label.SetCaption(text);
    const Bounds shown = BoundsInParent(handle);
    EXPECT_EQ(shown.width, measure(text).cx) << text;
    EXPECT_EQ(shown.height, measure(text).cy) << text;
    EXPECT_EQ(shown.left, 304) << text << ": it grows to the right";
    EXPECT_EQ(label.Width(), shown.width) << text << ": the label knows its size";
    EXPECT_EQ(label.Height(), shown.height) << text;
  }
}

TEST(MainWindow, AMapThatCannotBeOpenedIsANoticeBeforeTheWindowAppears) {
  std::unique_ptr<FixtureWindow> window;
  const auto boxes =
      DismissBoxesDuring([&] { window = std::make_unique<FixtureWindow>(kTwoPorts, false); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Open NG!!");
  EXPECT_EQ(boxes[0].caption, Application->Title());
  EXPECT_EQ(boxes[0].buttons.size(), 1u);
  EXPECT_EQ(boxes[0].icon, nullptr);
  EXPECT_FALSE(IsWindowVisible(Handle(*window->form)));
  // The first reading does not clear the rows or the label, so these dashes are the caption from
  // the form's description; ShowListing returns before it would write a count.
  EXPECT_EQ(TextOf(*window->form->Label1), "--------------");
  EXPECT_EQ(window->form->StringGrid1->Cell(0, 1), "");

  // Find still works: it finds nothing and says so.
  ShowActive(*window->form);
  const auto afterFind =
      DismissBoxesDuring([&] { SendMessageA(Handle(*window->form->Button1), BM_CLICK, 0, 0); });
  ASSERT_EQ(afterFind.size(), 1u);
  EXPECT_EQ(afterFind[0].text, "Completed!!");
}

TEST(MainWindow, FindWritesEveryStatusThenSaysCompletedEachTime) {
  FixtureWindow window(kTwoPorts);
  // The probe answers on the pass's thread, and its answers are queued back to this one. RunPass
  // returns after the last has been shown, so the status cells are complete by the time the box
  // appears.
  window.probe->busy = {"COM3"};
  const TStringGrid& grid = *window.form->StringGrid1;
  const HWND top = Handle(*window.form);
  const HWND button = Handle(*window.form->Button1);
  ShowActive(*window.form);

  auto boxes = DismissBoxesDuring([&] { SendMessageA(button, BM_CLICK, 0, 0); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Completed!!");
  EXPECT_EQ(boxes[0].caption, Application->Title());
  EXPECT_EQ(boxes[0].icon, nullptr) << "a notice has no icon";
  EXPECT_EQ(boxes[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(boxes[0].owner, top);
  EXPECT_FALSE(boxes[0].ownerEnabled) << "the window waits while the box is up";
  EXPECT_TRUE(IsWindowEnabled(top)) << "and takes input again once it is dismissed";
  EXPECT_EQ(grid.Cell(2, 1), "is free");
  EXPECT_EQ(grid.Cell(2, 3), "in used");
  EXPECT_EQ(grid.Cell(2, 2), "") << "rows without a port stay empty";

  // The last pass's thread was joined before the click returned, so the probe can be changed here
  // without a race.
  window.probe->busy = {};
  boxes = DismissBoxesDuring([&] { SendMessageA(button, BM_CLICK, 0, 0); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Completed!!");
  EXPECT_EQ(grid.Cell(2, 3), "is free") << "a second Find refreshes the column";
  EXPECT_EQ(grid.Cell(2, 2), "");
}

TEST(MainWindow, AnErrorInFindIsShownWithTheStopIconAndTheWindowCarriesOn) {
  FixtureWindow window(kTwoPorts);
  const HWND button = Handle(*window.form->Button1);
  ShowActive(*window.form);
  // The probe's exception is caught on the pass's thread and thrown again by RunPass on this one.
  // It leaves Button1Click before ShowMessage, so the error box is the single box and no
  // "Completed!!" follows.
  window.probe->failure = "Probe broke";
  const auto boxes = DismissBoxesDuring([&] { SendMessageA(button, BM_CLICK, 0, 0); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Probe broke.");
  EXPECT_EQ(boxes[0].caption, Application->Title());
  EXPECT_EQ(boxes[0].icon, LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_HAND)));
  EXPECT_EQ(boxes[0].buttons.size(), 1u);

  window.probe->failure.clear();
  // This relies on RunPass resetting passRunning_ even when it ends by an exception: were it still
  // set, the click would be ignored and at(0) would throw on the empty list.
  EXPECT_EQ(DismissBoxesDuring([&] { SendMessageA(button, BM_CLICK, 0, 0); }).at(0).text,
            "Completed!!");
}

TEST(MainWindow, ControlsKeepTheirPlaceWhenTheWindowIsResized) {
  FixtureWindow window(kTwoPorts);
  const HWND top = Handle(*window.form);
  // The second size is smaller than the grid's 297 x 233, so the controls must keep their bounds
  // even where the window cuts them off.
  for (const SIZE size : {SIZE{800, 600}, SIZE{200, 100}}) {
    SetWindowPos(top, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(BoundsInParent(Handle(*window.form->StringGrid1)), (Bounds{0, 0, 297, 233}));
    EXPECT_EQ(BoundsInParent(Handle(*window.form->Button1)), (Bounds{304, 32, 57, 25}));
  }
}

TEST(MainWindow, ItsWindowsMayGoBeforeTheForm) {
  FixtureWindow window(kTwoPorts);
  TForm1& form = *window.form;
  const HWND top = Handle(form);
  const HWND grid = Handle(*form.StringGrid1);

  // A form other than the main one is only hidden by closing it.
  form.Window().Show();
  SendMessageA(top, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(top));
  EXPECT_FALSE(form.Window().IsShown());

  DestroyWindow(top);
  EXPECT_FALSE(IsWindow(grid)) << "the children went with it";
  // Windows may reuse a handle value, so each control has to drop its handle when its window goes
  // rather than keep the old one.
  for (const TControl* control :
       std::initializer_list<const TControl*>{&form, form.StringGrid1, form.Label1, form.Button1}) {
    EXPECT_EQ(Handle(*control), nullptr) << control->Name();
  }
  // What the program may still do to a form whose window is gone.
  form.Label1->SetCaption("3 COM Ports");
  form.StringGrid1->SetCell(0, 1, "COM9");
  form.Window().Show();
  EXPECT_FALSE(form.Window().IsShown());
  // The form and its controls are then destroyed with nothing left to destroy.
}

TEST(MainWindow, BrokenOrMissingDescriptionsAreClearErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"TBADPROPERTY", "TBADPROPERTY, line 5: unknown property 'Wdth'"},
      {"TBADCLASS", "TBADCLASS, line 2: unknown class 'TEdit'"},
      {"TBADHANDLER", "TBADHANDLER, line 4: the form has no method 'Button1Clack'"},
      {"TNOSUCHFORM", "Resource TNOSUCHFORM not found"},
  };
  for (const auto& [resource, message] : cases) {
    try {
      // A plain TForm with an empty handler list, so 'Button1Clack' has nothing to match.
      // Construction has to throw; if it returns, the next line records the failure.
      TForm form(Application, resource, {});
      ADD_FAILURE() << resource << " was accepted";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), message);
    }
  }
}

}  // namespace
