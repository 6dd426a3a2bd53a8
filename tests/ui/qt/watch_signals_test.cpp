// The window's watch over the system's own change signal: it must leave the
// process's signals as they were, so that Ctrl-C in the terminal that started
// the window ends it as it ends any program. It lists this machine's ports
// and opens none.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

#include "ui/Unit1.h"

namespace {

TEST(WindowWatch, LeavesTheProcesssSignalsAsTheyWere) {
  TForm1::SetWatchOnStart(true);
  auto form = std::make_unique<TForm1>(Application);
  TForm1::SetWatchOnStart(false);
  for (const int ending : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    ASSERT_EQ(::sigaction(ending, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL) << ::strsignal(ending) << " is still the system's";
    sigset_t blocked;
    ASSERT_EQ(::sigprocmask(SIG_BLOCK, nullptr, &blocked), 0);
    EXPECT_EQ(::sigismember(&blocked, ending), 0) << ::strsignal(ending) << " is not held back";
  }
}

}  // namespace
