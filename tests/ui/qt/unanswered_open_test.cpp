// The program's own start (the system's lister and probe, the real message
// loop, the way main ends) in a child process that sees a fixture /sys, /dev
// and lock directory in place of the real ones, with a port whose open never
// answers. Its ports are pseudo-terminals, and no character device raises
// permission events: the open is held where the probe opens the port's lock
// file, just before it opens the port, with the port's node in hand. Every
// lock file names a dead process, so that the ports would then be opened.
// Root only (namespaces, fanotify).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/winmain.h"
#include "fixture_form.h"
#include "fixture_machine.h"
#include "held_opens.h"
#include "line_reader.h"
#include "process_end.h"
#include "stand_ins.h"
#include "ui/Unit1.h"
#include "window_driver.h"

namespace {

using namespace std::chrono_literals;
using testing_support::FixtureMachine;

constexpr int kStatusColumn = 2;
constexpr int kHeldRow = 33;  // ttyUSB0, whose open never answers
constexpr int kFreeRow = 34;  // ttyUSB1
// Only a program that hangs runs this long after its window closed.
constexpr auto kEndGuard = 30s;

// The child's side of the pipes between it and the test: it tells what it
// saw, a line at a time, and waits for the test's word.
class ToTheTest {
 public:
  static constexpr int kHeard = 3;  // the test's word comes here
  static constexpr int kTold = 4;   // the child's lines go there

  static void Tell(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(kTold, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      std::_Exit(24);
    }
  }
  // Runs the loop until the test has said its word.
  static void AwaitWord(const std::string& waitingFor) {
    EXPECT_TRUE(gui_testing::RunLoopUntil([] {
      pollfd ready{kHeard, POLLIN, 0};
      return ::poll(&ready, 1, 0) == 1;
    })) << "the test never said "
        << waitingFor;
    char word = 0;
    if (::read(kHeard, &word, 1) != 1) std::_Exit(25);
  }
};

// Both ends of the pipes, and the program in its child. `steps` run once the
// program's loop runs, on the window the program made; then the loop runs
// until the window is closed and the program ends as main does, through
// exit(). Every box the program showed is told after its loop, as "box: "
// and its text. The child's status is the program's, unless a step failed
// (its failure is printed by the child).
class Program {
 public:
  static constexpr int kStepFailed = 30;

  Program(const FixtureMachine& machine, const std::function<void(TForm1&)>& steps)
      : child_(Start(machine, steps, pipes_)), lines_(pipes_.fromChild[0]) {
    ::close(pipes_.toChild[0]);
    ::close(pipes_.fromChild[1]);
  }
  ~Program() { ::close(pipes_.toChild[1]); }

  void Say() {
    if (::write(pipes_.toChild[1], "!", 1) != 1) stand_ins::ThrowErrno("write to the program");
  }
  std::string Next() { return lines_.Next(); }
  stand_ins::Child& child() { return child_; }

  // Waits up to `guard` for the program to end by itself; whether it did.
  bool EndsWithin(std::chrono::seconds guard) {
    return testing_support::EndsWithin(child_.pid(), guard);
  }

 private:
  struct Pipes {
    Pipes() {
      if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        stand_ins::ThrowErrno("pipe2");
      }
    }
    int toChild[2];
    int fromChild[2];
  };

  static stand_ins::Child Start(const FixtureMachine& machine,
                                const std::function<void(TForm1&)>& steps, const Pipes& pipes) {
    return stand_ins::Child::Start([&] {
      // Nothing of the test's, the fanotify group among them, stays open in
      // the program.
      if (::dup2(pipes.toChild[0], ToTheTest::kHeard) < 0 ||
          ::dup2(pipes.fromChild[1], ToTheTest::kTold) < 0) {
        return 21;
      }
      ::syscall(SYS_close_range, ToTheTest::kTold + 1, ~0U, 0U);
      if (!machine.Enter()) return 20;
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      // The boxes' watch needs the application before the program's start
      // brings it up; bringing it up twice is the same as once.
      Application->Initialize();
      int exitCode = -1;
      const auto boxes = gui_testing::DismissBoxesDuring([&] {
        exitCode = RunApplication([&] {
          Application->CreateForm(&Form1);
          gui_testing::WhenTheLoopRuns([&] { steps(*Form1); });
        });
      });
      for (const auto& box : boxes) ToTheTest::Tell("box: " + box.text);
      Application->Shutdown();
      std::exit(::testing::Test::HasFailure() ? kStepFailed : exitCode);
    });
  }

  Pipes pipes_;
  stand_ins::Child child_;
  testing_support::LineReader lines_;
};

// A port whose open never comes back is given up at its deadline, and every
// later Find answers it at once without opening it again: one open stays
// pending, not one for each press. Each open the probe tries of the port
// opens its lock file first, which the test counts.
TEST(UnansweredOpen, FindPressedThreeTimesLeavesOnePendingOpenOfThePort) {
  if (::geteuid() != 0) GTEST_SKIP() << "binding trees and holding opens (fanotify) need root";
  FixtureMachine machine(2);
  machine.LockAll(stand_ins::DeadPid());
  std::optional<testing_support::HeldOpens> held(std::in_place, machine.LockDir() / "LCK..ttyUSB0");
  Program program(machine, [](TForm1& form) {
    const TStringGrid& grid = *form.StringGrid1;
    for (int press = 1; press <= 3; ++press) {
      gui_testing::FindAndWait(form);
      ToTheTest::Tell("press " + std::to_string(press) + ": COM33 " +
                      grid.Cell(kStatusColumn, kHeldRow) + ", COM34 " +
                      grid.Cell(kStatusColumn, kFreeRow));
    }
    ToTheTest::Tell("passes over");
    // The open held is let go before the program ends, so that a sanitized
    // build, which stops every thread as it ends, can end.
    ToTheTest::AwaitWord("that it has counted the opens");
    gui_testing::Close(form);
  });

  ASSERT_TRUE(held->AwaitOpen()) << "the first pass never reached COM33's lock file";
  std::vector<std::string> seen;
  for (std::string line = program.Next(); line != "passes over"; line = program.Next()) {
    seen.push_back(line);
    if (line.starts_with("(")) break;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"press 1: COM33 in used, COM34 is free",
                                            "press 2: COM33 in used, COM34 is free",
                                            "press 3: COM33 in used, COM34 is free"}));
  EXPECT_EQ(held->LetAllGo(), 1) << "opens of COM33's lock file, each an open of the port tried, "
                                    "over three presses";
  // The call let go reads the lock file again where /var/lock leads, and
  // nothing is held from now on.
  held.reset();
  program.Say();
  std::vector<std::string> boxes;
  for (std::string line = program.Next(); line.starts_with("box: "); line = program.Next()) {
    boxes.push_back(line);
  }
  EXPECT_EQ(boxes, (std::vector<std::string>(3, "box: Completed!!")));
  ASSERT_TRUE(program.EndsWithin(kEndGuard))
      << "the program was still running " << kEndGuard.count() << " s after its window closed";
  EXPECT_EQ(program.child().Wait(), 0) << "a normal close, every step held";
}

}  // namespace
