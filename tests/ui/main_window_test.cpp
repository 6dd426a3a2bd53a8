// The main window's behaviour, on whichever widget set the program is built
// with: what it shows, and what Find and the user's input do to it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixture_form.h"
#include "survey/freeing.h"
#include "window_driver.h"

namespace {

using gui_testing::Bounds;
using gui_testing::BoundsOf;
using gui_testing::BoxIcon;
using gui_testing::DismissBoxesDuring;
using gui_testing::FixtureWindow;
using gui_testing::kColumnPitch;
using gui_testing::kRowPitch;
using gui_testing::kTwoPorts;
using gui_testing::TextOf;
using survey::HoldKind;

// Reads the layout before the window is shown, so the bounds must already be right after
// construction alone.
TEST(MainWindow, IsLaidOutAsItsDescriptionSays) {
  FixtureWindow window(kTwoPorts);
  TForm1& form = *window.form;
  EXPECT_EQ(TextOf(form), "Quillmere");
  EXPECT_EQ(form.Position(), poScreenCenter);
  EXPECT_FALSE(form.Window().IsShown()) << "shown only when the loop starts";

  struct Placed {
    const char* what;
    // A reference, not a copy: the table must not outlive the window whose controls it names.
    const TControl& control;
    Bounds bounds;
    const char* text;
  };
  const Placed placed[] = {
      {"the grid", *form.StringGrid1, {0, 0, 297, 233}, ""},
      {"the button", *form.Button1, {304, 32, 57, 25}, "Find"},
  };
  for (const Placed& p : placed) {
    EXPECT_EQ(BoundsOf(p.control), p.bounds) << p.what;
    EXPECT_EQ(TextOf(p.control), p.text) << p.what;
  }
  // Only the position is compared. The label's size may vary with its caption and font, so it is
  // left open.
  const Bounds label = BoundsOf(*form.Label1);
  EXPECT_EQ(label.left, 304);
  EXPECT_EQ(label.top, 8);
  EXPECT_EQ(form.StringGrid1->TabOrder(), 0);
  EXPECT_EQ(form.Button1->TabOrder(), 1);

  const TStringGrid& grid = *form.StringGrid1;
  EXPECT_EQ(grid.ColCount(), 3);
  // Row 0 is the header and row n belongs to COMn, so the table has places for COM1 to COM255.
  EXPECT_EQ(grid.RowCount(), 256);
  EXPECT_EQ(grid.FixedRows(), 1);
  EXPECT_EQ(grid.FixedCols(), 1);
  // With a grid line of one pixel these give kColumnPitch, 91, and kRowPitch, 26. Three columns
  // take 273 of the 297 pixels, so no horizontal scroll bar is needed, while 256 rows far exceed
  // the height of 233.
  EXPECT_EQ(grid.DefaultColWidth(), 90);
  EXPECT_EQ(grid.DefaultRowHeight(), 25);
  EXPECT_EQ(grid.ScrollBars(), ssVertical);
}

TEST(MainWindow, ConstructionFillsTheTableAndTheCount) {
  FixtureWindow window(kTwoPorts);
  const TStringGrid& grid = *window.form->StringGrid1;
  EXPECT_EQ(grid.Cell(0, 0), "COM Port");
  EXPECT_EQ(grid.Cell(1, 0), "Physical Location");
  EXPECT_EQ(grid.Cell(2, 0), "In Use");
  EXPECT_EQ(grid.Cell(0, 1), "COM1");
  EXPECT_EQ(grid.Cell(1, 1), "\\Device\\Serial0");
  // COM3 comes first in kTwoPorts but still lands in row 3: the row follows from the number, not
  // from the order of listing. Row 2 stays empty because there is no COM2.
  EXPECT_EQ(grid.Cell(0, 3), "COM3");
  EXPECT_EQ(grid.Cell(0, 2), "");
  EXPECT_EQ(window.form->Label1->Caption(), "2 COM Ports");
  // The caption the form holds and the text its widget shows are read separately, so a caption
  // that never reached the widget would be noticed.
  EXPECT_EQ(TextOf(*window.form->Label1), "2 COM Ports");

  // A map that opens but has no values is a count of zero, not an error. One that will not open
  // shows dashes instead.
  FixtureWindow empty({});
  EXPECT_EQ(TextOf(*empty.form->Label1), "0 COM Ports");
}

TEST(MainWindow, AMapThatCannotBeOpenedIsANoticeBeforeTheWindowAppears) {
  // Declared outside the lambda because the notice comes up while the constructor runs, and the
  // window must still exist for the checks that follow.
  std::unique_ptr<FixtureWindow> window;
  const auto boxes =
      DismissBoxesDuring([&] { window = std::make_unique<FixtureWindow>(kTwoPorts, false); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Open NG!!");
  EXPECT_EQ(boxes[0].caption, Application->Title());
  EXPECT_EQ(boxes[0].icon, BoxIcon::kNone);
  EXPECT_EQ(boxes[0].buttons.size(), 1u);
  EXPECT_FALSE(window->form->Window().IsShown());
  EXPECT_EQ(TextOf(*window->form->Label1), "--------------");
  EXPECT_EQ(window->form->StringGrid1->Cell(0, 1), "");

  // Find still works: it finds nothing and says so.
  gui_testing::ShowActive(*window->form);
  // With no ports listed there is nothing to probe, yet the pass must still end and report, or
  // FindAndWait would never see the cursor return to its default.
  const auto afterFind = DismissBoxesDuring([&] { gui_testing::FindAndWait(*window->form); });
  ASSERT_EQ(afterFind.size(), 1u);
  EXPECT_EQ(afterFind[0].text, "Completed!!");
}

// The notice names no cause; the terminal that started the window and the
// count's tip say what could not be read, and why.
TEST(MainWindow, AMapThatCannotBeOpenedSaysWhyOnStandardErrorAndInTheCountsTip) {
  std::unique_ptr<FixtureWindow> window;
  // Capturing has to start before the window is built, since the message is written during
  // construction.
  testing::internal::CaptureStderr();
  DismissBoxesDuring([&] { window = std::make_unique<FixtureWindow>(kTwoPorts, false); });
  const std::string said = testing::internal::GetCapturedStderr();
  // Among what the widget set may say there of itself.
  EXPECT_NE(("\n" + said).find("\nquillmere: cannot read the memory map: it will not open\n"),
            std::string::npos)
      << "standard error said: " << said;
  // The cause stands before the lines about the keys, and repeats the notice's text so that the
  // two can be connected.
  EXPECT_EQ(gui_testing::TipOverControl(*window->form->Label1),
            "Open NG!!: cannot read the memory map: it will not open\n"
            "F5 reads the ports again\n"
            "Ctrl+Down and Ctrl+Up go to the next and the previous port");
}

TEST(MainWindow, FindWritesEveryStatusThenSaysCompletedEachTime) {
  FixtureWindow window(kTwoPorts);
  // COM3 is busy but has no entry in holders, so the probe answers that it is denied to this user.
  // The column says "in used" for it all the same: the reason belongs to the row's tip. The probe
  // may run on another thread, so its settings are changed only between passes.
  window.probe->busy = {"COM3"};
  const TStringGrid& grid = *window.form->StringGrid1;
  gui_testing::ShowActive(*window.form);

  auto boxes = DismissBoxesDuring([&] { gui_testing::FindAndWait(*window.form); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Completed!!");
  EXPECT_EQ(boxes[0].caption, Application->Title());
  EXPECT_EQ(boxes[0].icon, BoxIcon::kNone) << "a notice has no icon";
  EXPECT_EQ(boxes[0].buttons.size(), 1u);
  EXPECT_EQ(grid.Cell(2, 1), "is free");
  EXPECT_EQ(grid.Cell(2, 3), "in used");
  EXPECT_EQ(grid.Cell(2, 2), "") << "rows without a port stay empty";

  // Safe to change here because the pass before has ended. The same window is used again, to show
  // that a status from an earlier Find is replaced and not kept.
  window.probe->busy = {};
  boxes = DismissBoxesDuring([&] { gui_testing::FindAndWait(*window.form); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Completed!!");
  EXPECT_EQ(grid.Cell(2, 3), "is free") << "a second Find refreshes the column";
  EXPECT_EQ(grid.Cell(2, 2), "");
}

TEST(MainWindow, SpaceAndEnterPressTheFocusedFindButton) {
  const std::pair<const char*, gui_testing::Key> keys[] = {{"Space", gui_testing::Key::kSpace},
                                                           {"Enter", gui_testing::Key::kEnter}};
  for (const auto& [name, key] : keys) {
    // A new window for each key, so that the "is free" checked below cannot be left over from the
    // key before.
    FixtureWindow window(kTwoPorts);
    gui_testing::ShowActive(*window.form);
    // The key goes to whatever has the focus, and the grid comes first in the tab order, so the
    // button is focused explicitly.
    gui_testing::Focus(*window.form->Button1);
    const auto boxes = DismissBoxesDuring([&] {
      gui_testing::TypeKey(*window.form, key);
      // Typing the key only starts the pass. The wait belongs inside DismissBoxesDuring because
      // the "Completed!!" box opens at the end of the pass.
      gui_testing::AwaitPass();
    });
    ASSERT_EQ(boxes.size(), 1u) << name << " on Find";
    EXPECT_EQ(boxes[0].text, "Completed!!") << name;
    EXPECT_EQ(window.form->StringGrid1->Cell(2, 1), "is free") << name;
  }
}

TEST(MainWindow, AnErrorInFindIsShownWithTheErrorIconAndTheWindowCarriesOn) {
  FixtureWindow window(kTwoPorts);
  gui_testing::ShowActive(*window.form);
  // Makes Probe raise an Exception at whichever port it is asked about. Two ports are listed but
  // one box is expected: the first error ends the pass, and it takes the place of "Completed!!".
  window.probe->failure = "Probe broke";
  const auto boxes = DismissBoxesDuring([&] { gui_testing::FindAndWait(*window.form); });
  ASSERT_EQ(boxes.size(), 1u);
  // The full stop is added to the message, as it is for start-up errors.
  EXPECT_EQ(boxes[0].text, "Probe broke.");
  EXPECT_EQ(boxes[0].caption, Application->Title());
  EXPECT_EQ(boxes[0].icon, BoxIcon::kError);
  EXPECT_EQ(boxes[0].buttons.size(), 1u);

  window.probe->failure.clear();
  // A Find on the same window must succeed after the failed one, so the failure may leave no pass
  // marked as running. at(0) throws if no box came, which fails the test instead of reading past
  // the end.
  EXPECT_EQ(DismissBoxesDuring([&] { gui_testing::FindAndWait(*window.form); }).at(0).text,
            "Completed!!");
}

TEST(MainWindow, CellsCannotBeEditedByTheUser) {
  FixtureWindow window(kTwoPorts);
  const TStringGrid& grid = *window.form->StringGrid1;
  // The cell at column 1, row 1 holds a device path, so an edit that got through would change a
  // known text.
  gui_testing::TryToEdit(grid, 1, 1);
  EXPECT_EQ(grid.Cell(1, 1), "\\Device\\Serial0");
  EXPECT_FALSE(gui_testing::HasEditor(grid)) << "no editor is ever opened";
}

TEST(MainWindow, HeaderRowAndPortColumnStayFixedWhileScrolling) {
  FixtureWindow window(kTwoPorts);
  const TStringGrid& grid = *window.form->StringGrid1;
  gui_testing::ScrollToEnd(grid);
  EXPECT_EQ(grid.TopRow(), grid.MaxTopRow());
  // About eight rows of 26 pixels fit into a height of 233, so the last top row of 256 lies well
  // beyond 200. This guards against a MaxTopRow that is itself too small, which the equality above
  // would accept.
  EXPECT_GT(grid.TopRow(), 200);

  // The scheme's colours are looked up at run time, so the test does not depend on the colours of
  // the machine it runs on.
  const std::uint32_t face = gui_testing::SchemeColour(vcl::Colour::kButtonFace);
  const std::uint32_t base = gui_testing::SchemeColour(vcl::Colour::kWindow);
  // The point (85, 20) lies in the top left cell, which spans 91 by 26 pixels with its lines.
  // Adding three row pitches gives y = 98, in the fourth row on view, and adding a column pitch
  // gives x = 176, in the second column.
  EXPECT_EQ(gui_testing::ColourAt(grid, 85, 20), face) << "the header row is still drawn on top";
  EXPECT_EQ(gui_testing::ColourAt(grid, 85, kRowPitch * 3 + 20), face)
      << "the port column is drawn as headers";
  EXPECT_EQ(gui_testing::ColourAt(grid, kColumnPitch + 85, kRowPitch * 3 + 20), base)
      << "other cells are not";
}

TEST(MainWindow, TheWheelScrollsThreeRowsANotchAndPartNotchesAddUp) {
  FixtureWindow window(kTwoPorts);
  const TStringGrid& grid = *window.form->StringGrid1;
  struct Turn {
    const char* what;
    int delta;
    int top;
  };
  // The turns build on each other, so their order matters. The top row starts at 1, below the
  // fixed header. One notch is 120 and moves three rows: 1 to 4, then two notches to 10. Half a
  // notch moves nothing but is remembered, so the next half completes it and gives 13. A notch
  // away returns to 10, and ten more would go 30 rows up but stop at 1.
  const Turn turns[] = {
      {"a notch towards the user", -120, 4}, {"two notches", -240, 10}, {"half a notch", -60, 10},
      {"the other half", -60, 13},           {"a notch away", 120, 10}, {"far away", 1200, 1},
  };
  for (const Turn& turn : turns) {
    gui_testing::TurnWheel(grid, turn.delta);
    EXPECT_EQ(grid.TopRow(), turn.top) << turn.what;
    // The scroll bar is checked after each turn, including the half notch that must not move it.
    EXPECT_EQ(gui_testing::ScrollBarPosition(grid), turn.top) << turn.what << ": the thumb follows";
  }
}

// The label's place is the one it took in the designed client area, also when
// its caption had to give way there: a count of four digits, every value
// counted, runs past the window's edge on the design platform's frame.
TEST(MainWindow, ControlsKeepTheirPlaceWhenTheWindowIsResized) {
  std::vector<testing_support::MapValue> thousand;
  for (int i = 1; i <= 1000; ++i) {
    // A thousand values are far more than the 255 rows for ports, but the label still counts them
    // all, which gives the four-digit caption this test needs.
    thousand.push_back({"\\Device\\Serial" + std::to_string(i), "COM" + std::to_string(i)});
  }
  for (const auto& values : {kTwoPorts, thousand}) {
    FixtureWindow window(values);
    gui_testing::ShowActive(*window.form);
    // Measured once the window is shown and before any resize. The label's place differs with its
    // caption, so it is compared with itself and not with fixed numbers.
    const Bounds label = BoundsOf(*window.form->Label1);
    const std::string what = TextOf(*window.form->Label1) + " at ";
    // Narrow enough to cut a caption that ends near the edge, as dragging
    // the frame does.
    for (const auto& [width, height] : {std::pair{800, 600}, {335, 278}, {200, 100}}) {
      // The button reaches to 304 + 57 = 361, so a width of 335 cuts through it and 200 cuts even
      // the grid. The controls must be clipped there, not moved or shrunk.
      gui_testing::Resize(*window.form, width, height);
      EXPECT_EQ(BoundsOf(*window.form->StringGrid1), (Bounds{0, 0, 297, 233})) << what << width;
      EXPECT_EQ(BoundsOf(*window.form->Button1), (Bounds{304, 32, 57, 25})) << what << width;
      EXPECT_EQ(BoundsOf(*window.form->Label1), label) << what << width;
    }
  }
}

TEST(MainWindow, ARowsTipTellsWhatThePortIsAndAfterFindWhyItIsInUse) {
  // Details are keyed by device path, not by port name: Serial2 is COM3 and Serial0 is COM1. COM1
  // gets a driver and nothing else, so its tip has a single line: what is not known is left out,
  // not shown as empty.
  FixtureWindow window(kTwoPorts, {{"\\Device\\Serial2", testing_support::FtdiAdapter()},
                                   {"\\Device\\Serial0", {"serial8250", std::nullopt, {}, {}}}});
  window.probe->busy = {"COM1", "COM3"};
  // One holder known by process and program, and one of which nothing is known, to see how the tip
  // words each of them.
  window.probe->holders["COM3"] = {{1234, "minicom", HoldKind::kOpen},
                                   {std::nullopt, "", HoldKind::kUnknown}};
  window.probe->holders["COM1"] = {{std::nullopt, "", HoldKind::kExclusive}};
  const TStringGrid& grid = *window.form->StringGrid1;
  gui_testing::ShowActive(*window.form);
  using gui_testing::TipOverCell;

  const std::string adapter =
      "Product: FT232R USB UART\n"
      "Manufacturer: FTDI\n"
      "Serial number: A50285BI\n"
      "USB ID: 0403:6001\n"
      "Interface: 0\n"
      "Driver: ftdi_sio\n"
      "By id: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
      "By path: /dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
  EXPECT_EQ(TipOverCell(grid, 1, 3), adapter);
  EXPECT_EQ(TipOverCell(grid, 2, 1), "Driver: serial8250") << "any cell of the row";
  EXPECT_EQ(TipOverCell(grid, 0, 0), "") << "the header row has no tip";
  EXPECT_EQ(TipOverCell(grid, 1, 2), "") << "nor has a row without a port";

  DismissBoxesDuring([&] { gui_testing::FindAndWait(*window.form); });
  // Whoever runs the tests may end the process only when it may end anyone's.
  const survey::Asker me = survey::ThisUser();
  const std::string freeMinicom = me.privileged ? survey::EndProcessCommand(1234)
                                                : "ask whoever runs minicom (1234) to quit it";
  // The text from before Find stays and the reason is added below it. Both holders are named, but
  // the advice covers minicom alone, as there is no process to name for the other.
  EXPECT_EQ(TipOverCell(grid, 1, 3),
            adapter + "\nIn use: another program holds it: minicom (1234, open), unknown holder" +
                "\nTo free it: " + freeMinicom);
  // An exclusive hold without a known process gives a reason but no advice on freeing the port.
  EXPECT_EQ(TipOverCell(grid, 0, 1),
            "Driver: serial8250\nIn use: another program holds it: exclusive");

  // What was said is that of the last Find: a port found free has no reason,
  // and what the pass could not see is told on every port.
  window.probe->busy = {"COM1"};
  // COM1 is still busy but no longer has holders, so the probe now answers denied, with the group
  // "dialout". That switches its tip from who holds the port to which group may open it.
  window.probe->holders.clear();
  // BeginPass hands this view to the window, so the problem belongs to the pass as a whole and not
  // to one port.
  window.probe->view.problem = {survey::Problem::Kind::kPassGap,
                                "2 processes could not be looked into"};
  DismissBoxesDuring([&] { gui_testing::FindAndWait(*window.form); });
  // COM3 was found free this time, so both its "In use" and its "To free it" lines must be gone.
  EXPECT_EQ(TipOverCell(grid, 1, 3), adapter + "\nNote: 2 processes could not be looked into");
  // The command names the user running the tests. When that name is not known, the literal $USER
  // stands in, for the shell to fill in.
  EXPECT_EQ(TipOverCell(grid, 0, 1),
            "Driver: serial8250\n"
            "In use: this user may not open it: only group 'dialout' may; be added to that group "
            "and log in again\n"
            "To free it: usermod -aG dialout " +
                (me.user.empty() ? std::string("$USER") : me.user) +
                " (as root), then log in again; newgrp dialout in a shell spares logging out\n"
                "Note: 2 processes could not be looked into");
}

// An empty row stays empty, but its tip tells what holds its number; the
// count's tip tells the number a new device would get.
TEST(MainWindow, AnEmptyRowsTipTellsWhatHoldsItsNumber) {
  survey::ReservedNumbers reserved;
  reserved.keepsNumbers = true;
  survey::NumberedDevice ch340;
  ch340.number = 5;
  ch340.portName = "COM5";
  ch340.instanceId = "USB\\VID_1A86&PID_7523\\5&2E0F1A&0&2";
  ch340.details.friendlyName = "USB-SERIAL CH340 (COM5)";
  // The USB ids are derived from the instance id: VID_1A86&PID_7523 becomes the 1a86:7523 expected
  // in the tip.
  ch340.details.usb = survey::UsbOfDeviceKey(ch340.instanceId, {});
  // A second device with the same number 5, since more than one device can keep a number. Without
  // USB ids it must be named without brackets.
  survey::NumberedDevice board = ch340;
  // The line break must come out as \x0a, or a device's name could add a line of its own to the
  // tip.
  board.details.friendlyName = "Board\nforged line";
  board.details.usb.reset();
  reserved.devices = {ch340, board};
  // COM1 and COM3 are also listed and COM5 is also kept, as a marked number may be. Those states
  // go before "taken", which leaves 2 and 9 as numbers without a known owner. The lowest number
  // that is free is then 4.
  reserved.taken = {1, 2, 3, 5, 9};
  gui_testing::FixtureWindow window(gui_testing::kTwoPorts, reserved);
  const TStringGrid& grid = *window.form->StringGrid1;
  gui_testing::ShowActive(*window.form);
  using gui_testing::TipOverCell;

  // The friendly name loses its "(COM5)", which the tip has already said, and the two devices are
  // joined by "and".
  EXPECT_EQ(TipOverCell(grid, 1, 5),
            "COM5 is kept for USB-SERIAL CH340 (1a86:7523) and Board\\x0aforged line, not "
            "plugged in");
  EXPECT_EQ(TipOverCell(grid, 0, 9), "COM9 is marked taken by Windows; no device is known for it");
  // Both 4 and 6 are free, but only the next number gets a tip. Otherwise nearly all the empty
  // rows would say the same.
  EXPECT_EQ(TipOverCell(grid, 2, 4), "COM4 is free: a new device would get it");
  EXPECT_EQ(TipOverCell(grid, 1, 6), "") << "a free number nothing is known of";
  EXPECT_EQ(TipOverCell(grid, 1, 0), "") << "the header row";
  for (const int row : {4, 5, 9}) {
    // What is known of reserved numbers goes into the tips alone, so the column still lists just
    // the ports that are there.
    EXPECT_EQ(grid.Cell(0, row), "") << "row " << row << " stays empty";
  }
  // The last line gives the same number as the tip of row 4, so the two places must agree on what
  // comes next.
  EXPECT_EQ(gui_testing::TipOverControl(*window.form->Label1),
            "F5 reads the ports again\n"
            "Ctrl+Down and Ctrl+Up go to the next and the previous port\n"
            "A new device would get COM4");
}

}  // namespace
