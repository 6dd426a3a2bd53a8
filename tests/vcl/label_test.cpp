// How far an auto-sized label may give way to the left when its text would
// run past its window's edge: never onto a control beside it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "vcl/grids.h"
#include "vcl/stdctrls.h"
#include "vcl/widget_set.h"

namespace {

struct Box {
  int left, top, width, height;
};

TEST(Label, GivesWayLeftOnlyUpToTheControlsBesideIt) {
  // The label at 304, 8, 42 x 13 as the main window lays it out.
  const Box label{304, 8, 42, 13};
  struct Case {
    const char* what;
    std::vector<Box> others;
    int leftmost;
  };
  const Case cases[] = {
      {"the grid beside it", {{0, 0, 297, 233}}, 299},
      {"nothing beside it", {}, 0},
      {"a button below it", {{250, 32, 57, 25}}, 0},
      {"a control to its right", {{350, 0, 20, 40}}, 0},
      {"the nearer of two", {{0, 0, 100, 20}, {150, 10, 100, 2}}, 252},
  };
  for (const Case& c : cases) {
    TComponent owner(nullptr);
    auto* shown = new TLabel(&owner);
    shown->SetBounds(label.left, label.top, label.width, label.height);
    for (const Box& other : c.others) {
      (new TStringGrid(&owner))->SetBounds(other.left, other.top, other.width, other.height);
    }
    EXPECT_EQ(shown->LeftmostLeft(), c.leftmost) << c.what;
  }
}

// Where a label that sizes itself shows its text: as designed while it fits
// the designed client area, moved left just as far as it must, and, when even
// the whole room beside the controls on its left is too narrow, broken into
// lines in that room and raised clear of the control below it.
TEST(Label, PlacesItsTextInTheDesignedClientArea) {
  using Placement = TLabel::Placement;
  using Extent = TLabel::Extent;
  // The main window's layout: the label at 304, 8 beside the grid, the button
  // below it.
  const Box grid{0, 0, 297, 233};
  const Box button{304, 32, 57, 25};
  const auto identity = [](int designed) { return designed; };
  // Windows's MulDiv from 96 to 144 DPI, halves away from zero.
  const auto half = [](int designed) { return (designed * 3 + 1) / 2; };
  struct Case {
    const char* what;
    std::vector<Box> others;
    std::function<int(int)> scale;
    int clientWidth;
    Extent oneLine;
    Extent wrapped;  // what breaking the text into lines gives
    int room;        // the room it must be broken in, when it is
    Placement placed;
  };
  const Case cases[] = {
      {"fits as designed", {grid, button}, identity, 376, {42, 13}, {}, 0, {304, 8, 42, 13}},
      {"ends at the edge", {grid, button}, identity, 376, {72, 13}, {}, 0, {304, 8, 72, 13}},
      {"gives way left", {grid, button}, identity, 376, {76, 13}, {}, 0, {300, 8, 76, 13}},
      {"up to the grid", {grid, button}, identity, 376, {77, 13}, {}, 0, {299, 8, 77, 13}},
      {"broken into two lines, above the button",
       {grid, button},
       identity,
       376,
       {82, 13},
       {54, 26},
       77,
       {304, 4, 54, 26, true}},
      {"broken, and its widest line gives way",
       {grid, button},
       identity,
       376,
       {119, 13},
       {76, 26},
       77,
       {300, 4, 76, 26, true}},
      {"broken, with nothing below it",
       {grid},
       identity,
       376,
       {82, 13},
       {54, 26},
       77,
       {304, 8, 54, 26, true}},
      {"broken, as high as a control above it lets it",
       {grid, button, {300, 0, 60, 3}},
       identity,
       376,
       {82, 13},
       {54, 39},
       77,
       {304, 5, 54, 39, true}},
      {"broken at 144 DPI",
       {grid, button},
       half,
       568,
       {123, 20},
       {81, 40},
       119,
       {456, 5, 81, 40, true}},
      {"a client area narrower than the grid",
       {grid, button},
       identity,
       200,
       {42, 13},
       {},
       0,
       {299, 8, 42, 13}},
  };
  for (const Case& c : cases) {
    TComponent owner(nullptr);
    auto* shown = new TLabel(&owner);
    shown->SetBounds(304, 8, 42, 13);
    for (const Box& other : c.others) {
      (new TStringGrid(&owner))->SetBounds(other.left, other.top, other.width, other.height);
    }
    int askedRoom = 0;
    const auto wrapped = [&](int room) {
      askedRoom = room;
      return c.wrapped;
    };
    const Placement placed = shown->Place(c.oneLine, c.clientWidth, wrapped, c.scale);
    EXPECT_EQ(placed.left, c.placed.left) << c.what;
    EXPECT_EQ(placed.top, c.placed.top) << c.what;
    EXPECT_EQ(placed.width, c.placed.width) << c.what;
    EXPECT_EQ(placed.height, c.placed.height) << c.what;
    EXPECT_EQ(placed.wrapped, c.placed.wrapped) << c.what;
    EXPECT_EQ(askedRoom, c.room) << c.what << ": the room the text was broken in";
  }
}

}  // namespace
