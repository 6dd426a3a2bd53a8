// The program's entry on whichever widget set it is built with: the real
// message loop, start-up errors and the form descriptions it reads.
#include <gtest/gtest.h>

#include "app/winmain.h"
#include "fixture_form.h"
#include "window_driver.h"

namespace {

using gui_testing::DismissBoxesDuring;
using testing_support::MapValue;
using testing_support::ValueKind;

// What the next FixtureForm1 reads: CreateForm constructs forms by class.
std::vector<MapValue> gNextMap;

// CreateForm passes an owner and nothing else, so the device map has to come in through gNextMap.
// It is copied while the form is constructed: set it before CreateForm, as a later change does not
// reach a form that already exists.
class FixtureForm1 : public TForm1 {
 public:
  explicit FixtureForm1(TComponent* owner)
      : TForm1(owner, gui_testing::FixtureLister(gNextMap),
               std::make_unique<gui_testing::ScriptedProbe>()) {}
};

struct Started {
  // Neither of the codes the tests expect, 0 and 1, so a run that never returned a code cannot
  // pass for one that did.
  int exitCode = -1;
  std::vector<gui_testing::SeenBox> boxes;
};

// The whole run happens inside DismissBoxesDuring, so a box that opens during start-up or in the
// loop is recorded and dismissed instead of waiting for a user. The call is synchronous, so
// callers may capture their locals by reference.
Started Start(const std::function<void()>& createMainForm) {
  Started started;
  started.boxes = DismissBoxesDuring([&] { started.exitCode = RunApplication(createMainForm); });
  return started;
}

TEST(Entry, ANormalRunShowsTheWindowFindsAndEndsWithZeroWhenItCloses) {
  gNextMap = {{"\\Device\\Serial0", "COM1"}};
  FixtureForm1* form = nullptr;
  bool shown = false;
  const Started started = Start([&] {
    Application->CreateForm(&form);
    // The form's window is not shown until the loop runs, so these steps are queued for then.
    // Close comes last because it ends the loop, and Find needs the loop to finish its pass.
    gui_testing::WhenTheLoopRuns([&] {
      // Noted while the loop runs, since the window is hidden again by the time Start returns.
      shown = form->Window().IsShown();
      gui_testing::FindAndWait(*form);
      gui_testing::Close(*form);
    });
  });
  EXPECT_EQ(started.exitCode, 0);
  EXPECT_TRUE(shown) << "the window was hidden when the loop ran";
  ASSERT_EQ(started.boxes.size(), 1u);
  EXPECT_EQ(started.boxes[0].text, "Completed!!");

  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(form->Window().IsShown()) << "the window is gone, the form is not";
  EXPECT_EQ(Application->MainForm(), form);
  // The form outlives its window and the run, so the test deletes it. The application must then
  // forget it, or MainForm would dangle and later tests would not start from an empty one.
  delete form;
  EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST(Entry, StartUpErrorsAreShownOnceInTheErrorBoxAndEndWithOne) {
  struct Case {
    const char* what;
    std::function<void()> create;
    std::string text;
  };
  FixtureForm1* form = nullptr;
  // A full stop is added after a letter and not doubled after a full stop, and the messages that
  // end in a quote mark get none. A thrown int has no message, but its box still appears, with
  // empty text.
  const Case cases[] = {
      {"a value whose data is not text",
       [&] {
         // The first value is good: a single bad one is enough to make the construction fail.
         gNextMap = {{"\\Device\\Serial0", "COM1"}, {"Serial9", "", ValueKind::kNotText}};
         Application->CreateForm(&form);
       },
       "Invalid data type for 'Serial9'"},
      {"a value whose data cannot be fetched",
       [&] {
         gNextMap = {{"Serial4", "", ValueKind::kUnfetchable}};
         Application->CreateForm(&form);
       },
       "Failed to get data for 'Serial4'"},
      {"a message that needs a full stop", [] { throw Exception("Out of handles"); },
       "Out of handles."},
      {"a message that ends in a full stop already", [] { throw Exception("Out of handles."); },
       "Out of handles."},
      {"something that is not an Exception", [] { throw 42; }, ""},
  };
  for (const Case& c : cases) {
    // Cleared so that the check below sees what this case's CreateForm left, not a pointer from an
    // earlier one.
    form = nullptr;
    const Started started = Start(c.create);
    EXPECT_EQ(started.exitCode, 1) << c.what;
    ASSERT_EQ(started.boxes.size(), 1u) << c.what;
    EXPECT_EQ(started.boxes[0].text, c.text) << c.what;
    EXPECT_EQ(started.boxes[0].icon, gui_testing::BoxIcon::kError) << c.what;
    EXPECT_EQ(started.boxes[0].caption, Application->Title()) << c.what;
    EXPECT_EQ(started.boxes[0].buttons.size(), 1u) << c.what;
    EXPECT_EQ(form, nullptr) << c.what << ": the global stays empty when construction fails";
    EXPECT_EQ(Application->MainForm(), nullptr) << c.what;
  }
}

TEST(Entry, BrokenOrMissingDescriptionsAreClearErrors) {
  // Faults inside a description name the resource and the line. A resource that does not exist has
  // no line to name.
  const std::pair<const char*, const char*> cases[] = {
      {"TBADPROPERTY", "TBADPROPERTY, line 5: unknown property 'Wdth'"},
      {"TBADCLASS", "TBADCLASS, line 2: unknown class 'TEdit'"},
      {"TBADHANDLER", "TBADHANDLER, line 4: the form has no method 'Button1Clack'"},
      {"TNOSUCHFORM", "Resource TNOSUCHFORM not found"},
  };
  for (const auto& [resource, message] : cases) {
    try {
      TForm form(Application, resource, {});
      // Reached only when the constructor did not throw. ADD_FAILURE does not stop the test, so
      // the remaining descriptions are still tried.
      ADD_FAILURE() << resource << " was accepted";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), message);
    }
  }
}

TEST(Entry, TheTitleIsTheProgramsOwnFileName) {
  // Other tests compare box captions with Title() itself, so a wrong title would pass there. Here
  // it is held against a value of its own.
  EXPECT_EQ(Application->Title(), QUILLMERE_WINDOW_TESTS_TITLE);
}

}  // namespace
