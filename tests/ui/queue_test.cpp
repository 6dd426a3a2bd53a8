// The window's queue: the one way another thread hands work to the window.
// What a call holds was made on the thread that queued it and is read on the
// loop's thread, so the hand-over itself must order the two; a thread
// sanitizer build tells when it does not.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vcl/dialogs.h"
#include "vcl/forms.h"
#include "window_driver.h"

namespace {

constexpr std::size_t kSenders = 4;
constexpr std::size_t kCallsEach = 200;

std::string TextOfCall(std::size_t sender, std::size_t sequence) {
  return "call " + std::to_string(sequence) + " of sender " + std::to_string(sender) +
         ", long enough to live on the heap";
}

struct Made {
  std::size_t sender = 0;
  std::size_t sequence = 0;
  std::string text;  // on the heap, written by the sender alone
};

// What the calls saw, on the loop's thread alone. Shared with the calls, so
// that one still queued when the test gives up finds it there.
struct Heard {
  std::thread::id loopThread = std::this_thread::get_id();
  std::vector<std::vector<std::size_t>> sequences = std::vector<std::vector<std::size_t>>(kSenders);
  std::size_t offThread = 0;
  std::size_t garbled = 0;
  std::size_t ran = 0;
};

TEST(WindowQueue, CallsFromManyThreadsRunOnTheLoopsThreadEachSendersInItsOrder) {
  const auto heard = std::make_shared<Heard>();
  std::vector<std::thread> senders;
  for (std::size_t sender = 0; sender < kSenders; ++sender) {
    senders.emplace_back([heard, sender] {
      for (std::size_t sequence = 0; sequence < kCallsEach; ++sequence) {
        auto made = std::make_shared<Made>();
        made->sender = sender;
        made->sequence = sequence;
        made->text = TextOfCall(sender, sequence);
        Application->Queue([heard, made] {
          if (std::this_thread::get_id() != heard->loopThread) ++heard->offThread;
          if (made->text != TextOfCall(made->sender, made->sequence)) ++heard->garbled;
          heard->sequences[made->sender].push_back(made->sequence);
          ++heard->ran;
        });
      }
    });
  }
  // The loop runs calls while the senders still queue them: the hand-over
  // is then all that orders what a sender made before what the loop reads.
  EXPECT_TRUE(
      gui_testing::RunLoopUntil([&] { return heard->ran == kSenders * kCallsEach; },
                                [&] { return std::to_string(heard->ran) + " calls had run"; }));
  for (std::thread& sender : senders) sender.join();

  EXPECT_EQ(heard->offThread, 0u) << "calls run on another thread than the loop's";
  EXPECT_EQ(heard->garbled, 0u) << "calls that found what they hold other than it was made";
  std::vector<std::size_t> inOrder(kCallsEach);
  for (std::size_t sequence = 0; sequence < kCallsEach; ++sequence) inOrder[sequence] = sequence;
  for (std::size_t sender = 0; sender < kSenders; ++sender) {
    EXPECT_EQ(heard->sequences[sender], inOrder) << "sender " << sender;
  }
}

// A call that shows a box runs a loop of its own until the box goes: the
// calls queued behind it run inside that loop, as the window's own events do,
// rather than wait for the box.
TEST(WindowQueue, CallsQueuedBehindOneThatShowsABoxRunWhileTheBoxIsUp) {
  bool boxUp = false;
  bool ranWhileBoxUp = false;
  bool ran = false;
  Application->Queue([&] {
    boxUp = true;
    ShowMessage("Held");
    boxUp = false;
  });
  Application->Queue([&] {
    ranWhileBoxUp = boxUp;
    ran = true;
  });
  const auto boxes = gui_testing::DismissBoxesDuring(
      [&] { EXPECT_TRUE(gui_testing::RunLoopUntil([&] { return ran && !boxUp; })); });
  EXPECT_TRUE(ranWhileBoxUp);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Held");
}

}  // namespace
