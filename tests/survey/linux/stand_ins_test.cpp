// The stand-ins' own promise: a test that a child lets down fails, and
// nothing the child started outlives it to hold the test up.
#include "stand_ins.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace {

using stand_ins::Child;

// Long enough for a slow, loaded machine under a sanitizer.
constexpr int kPatienceMs = 30'000;

// A child the watchdog ends dies at once, without unwinding: the children
// it started are not ended by their destructors, and would hold whatever
// it handed them (the pipe its test reads its answer from) for good.
TEST(StandIns, AChildsOwnChildrenEndWithIt) {
  int held[2];
  ASSERT_EQ(::pipe2(held, O_CLOEXEC), 0);
  Child child = Child::Start([&] {
    Child grandchild = Child::Start([] {
      ::alarm(2 * kPatienceMs / 1000);  // so that a failure leaves no process behind for long
      ::pause();
      return 0;
    });
    ::_exit(0);
    return 1;  // never reached
  });
  ::close(held[1]);
  EXPECT_EQ(child.Wait(), 0);
  pollfd end{held[0], POLLIN, 0};
  ASSERT_EQ(::poll(&end, 1, kPatienceMs), 1)
      << "the grandchild still held the pipe " << kPatienceMs / 1000 << " s after its parent ended";
  char byte = 0;
  EXPECT_EQ(::read(held[0], &byte, 1), 0) << "the pipe ended, with nothing written";
  ::close(held[0]);
}

}  // namespace
