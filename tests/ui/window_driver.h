// What the window tests ask of a widget set, so that they are written once
// and run on every back end. Each back end's test program defines these, the
// way each back end defines vcl::TheWidgetSet().
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "vcl/canvas.h"
#include "vcl/forms.h"
#include "vcl/grids.h"
#include "vcl/stdctrls.h"

namespace gui_testing {

enum class BoxIcon { kNone, kError, kOther };

struct SeenBox {
  std::string text;
  std::string caption;
  BoxIcon icon = BoxIcon::kNone;
  std::vector<std::string> buttons;
};

// The boxes `action` showed, in order; each was dismissed with its button,
// as a user would.
std::vector<SeenBox> DismissBoxesDuring(const std::function<void()>& action);

// Runs `step` once, from inside the message loop, once it is running.
void WhenTheLoopRuns(std::function<void()> step);
// Lets the windows handle what is queued for them now, without waiting.
void HandlePending();

struct Bounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Bounds&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Bounds& b) {
  return out << "(" << b.left << ", " << b.top << ") " << b.width << " x " << b.height;
}

// --- the window and its controls, as shown ---
// A control's place in its window's client area.
Bounds BoundsOf(const TControl& control);
// The caption a window, label or button shows.
std::string TextOf(const TControl& control);
// Brings the window up the way the loop does, so that it is active and the
// boxes it causes are its own.
void ShowActive(TForm& form);
// Resizes the window by its frame, as a user would.
void Resize(TForm& form, int width, int height);
// Closes the window as its close box would.
void Close(TForm& form);
void Press(const TButton& button);

enum class Key { kSpace, kEnter, kF5, kCtrlC, kCtrlA, kCtrlDown, kCtrlUp, kShiftCtrlDown };
// Gives `control` the keyboard focus, as Tab would bring it there.
void Focus(const TControl& control);
// Presses and lets go of `key` where the focus is, handled as the message
// loop handles the keyboard.
void TypeKey(const TForm& form, Key key);

// The tip the control shows while the pointer rests on it; empty for none.
std::string TipOverControl(const TControl& control);
// Runs the message loop's work until `done`, as the loop would between two
// user actions. The driver gives up after kLoopPatienceMs, so that a fault
// fails the case rather than hangs it; the failure then says what `seen`
// tells of the window at that moment, when it is given.
::testing::AssertionResult RunLoopUntil(const std::function<bool()>& done,
                                        const std::function<std::string()>& seen = {});
// Long enough for a slow, loaded machine.
constexpr int kLoopPatienceMs = 30'000;

// What RunLoopUntil fails with when it gives up.
inline ::testing::AssertionResult NeverCame(const std::function<std::string()>& seen) {
  auto failure = ::testing::AssertionFailure()
                 << "the loop ran " << kLoopPatienceMs / 1000 << " s and it never came";
  if (seen) failure << "; then: " << seen();
  return failure;
}

// --- the system's clipboard ---
std::string ClipboardText();
void SetClipboardText(const std::string& text);

// --- the grid, as shown ---
// What the tip says while the pointer rests on a cell; empty for no tip.
std::string TipOverCell(const TStringGrid& grid, int col, int row);
// Clicks the cell with the left button, Shift held when `shift`.
void ClickCell(const TStringGrid& grid, int col, int row, bool shift = false);
// Double-clicks the cell, then presses the keys that open an editor in an
// editable grid and types at it.
void TryToEdit(const TStringGrid& grid, int col, int row);
bool HasEditor(const TStringGrid& grid);
// Scrolls the grid to its end with its scroll bar.
void ScrollToEnd(const TStringGrid& grid);
// Turns the wheel over the grid by `delta`, 120 a notch, away from the user
// positive.
void TurnWheel(const TStringGrid& grid, int delta);
// Where the scroll bar's thumb stands, in rows.
int ScrollBarPosition(const TStringGrid& grid);
// The colour shown at a point of the grid's client area, 0xRRGGBB.
std::uint32_t ColourAt(const TStringGrid& grid, int x, int y);
// What the platform's scheme shows for `colour`, 0xRRGGBB.
std::uint32_t SchemeColour(vcl::Colour colour);
// The colours inside a cell as the window last painted it on the screen: what
// the loop has drawn so far, not drawn afresh for the asking.
std::set<std::uint32_t> ShownColoursOfCell(const TStringGrid& grid, int col, int row);

// Whether the pointer over the window shows the busy cursor (the arrow with
// an hourglass or spinner: working, still taking input).
bool ShowsBusyCursor(const TForm& form);

}  // namespace gui_testing
