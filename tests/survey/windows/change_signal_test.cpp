// The watch's wait on Windows, on the real registry: a timeout, whatever
// its size, ends the wait in time and never makes it endless.
#include "survey/change_signal.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <limits>

#include "registry_fixture.h"

namespace {

using std::chrono::milliseconds;
using survey::ChangeSignal;

using ChangeSignalTest = testing_support::SerialCommTest;

TEST_F(ChangeSignalTest, ATimeoutOfNothingOrLessEndsTheWaitAtOnce) {
  const auto signal = survey::MakeSystemChangeSignal();
  ASSERT_NE(signal, nullptr);
  for (const milliseconds timeout :
       {milliseconds(0), milliseconds(-1), milliseconds(-5000), milliseconds::min()}) {
    EXPECT_EQ(signal->Wait(timeout), ChangeSignal::Wake::kTimedOut) << timeout.count() << " ms";
  }
}

// 1e10 seconds, and the most a timeout can hold: far beyond what one wait of
// Windows' can take, yet a change still ends it.
TEST_F(ChangeSignalTest, AFarTimeoutStillEndsAtAChange) {
  for (const milliseconds timeout : {milliseconds(10'000'000'000'000), milliseconds::max()}) {
    const auto signal = survey::MakeSystemChangeSignal();
    ASSERT_NE(signal, nullptr);
    SerialComm().SetString("\\Device\\Serial0", "COM1");
    EXPECT_EQ(signal->Wait(timeout), ChangeSignal::Wake::kChanged) << timeout.count() << " ms";
    SerialComm().DeleteAllValues();
  }
}

}  // namespace
