// How far an auto-sized label may give way to the left when its text would
// run past its window's edge: never onto a control beside it.
#include <gtest/gtest.h>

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

}  // namespace
