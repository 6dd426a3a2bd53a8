#include "survey/availability.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <system_error>
#include <thread>

#include "problem_printing.h"
#include "scripted_calls.h"

namespace {

class ScriptedProbe final : public survey::PortProbe {
 public:
  explicit ScriptedProbe(std::set<std::string> busy, survey::PassView view = {})
      : busy_(std::move(busy)), view_(std::move(view)) {}
  survey::PassView BeginPass(const std::vector<survey::PortRecord>&) override {
    log.push_back("begin");
    return view_;
  }
  void EndPass() override { log.push_back("end"); }
  survey::PortAnswer Probe(const survey::PortRecord& port) override {
    log.push_back(port.name);
    if (!busy_.contains(port.name)) return {true, survey::BusyReason::kUnknown, {}, {}};
    return {false, survey::BusyReason::kHeld, {{7, "minicom", survey::HoldKind::kOpen}}, {}};
  }
  std::vector<std::string> log;
  std::set<std::string> busy_;
  survey::PassView view_;
};

// Appended rather than prefixed: GCC 12 at -O3 takes a prefix's insert for
// an overlapping copy in the 32-bit Windows build.
survey::PortRecord Port(int number) {
  std::string name = "COM";
  name += std::to_string(number);
  std::string location = "\\Device\\Serial";
  location += std::to_string(number);
  return {number, std::move(name), std::move(location), {}};
}

TEST(Availability, TriesEachPortInTurnWithinOnePassAndTellsEachAnswerAsItComes) {
  ScriptedProbe probe({"COM3"});
  std::vector<std::string> told;
  const survey::PassResult pass =
      survey::Find({Port(1), Port(3), Port(200)}, probe,
                   [&](const survey::PortRecord& port, const survey::PortAnswer& answer) {
                     told.push_back(port.name + (answer.free ? " free" : " busy"));
                     probe.log.push_back("told");
                   });

  EXPECT_EQ(probe.log, (std::vector<std::string>{"begin", "COM1", "told", "COM3", "told", "COM200",
                                                 "told", "end"}));
  EXPECT_EQ(told, (std::vector<std::string>{"COM1 free", "COM3 busy", "COM200 free"}));
  ASSERT_EQ(pass.answers.size(), 3u);
  EXPECT_TRUE(pass.answers.at(1).free);
  EXPECT_EQ(pass.answers.at(3).reason, survey::BusyReason::kHeld);
  EXPECT_EQ(pass.answers.at(3).holders.at(0).command, "minicom");
  EXPECT_TRUE(pass.answers.at(200).free);
}

TEST(Availability, AStopEndsThePassBetweenTwoPorts) {
  ScriptedProbe probe({});
  std::stop_source stop;
  const survey::PassResult pass =
      survey::Find({Port(1), Port(3), Port(200)}, probe,
                   [&](const survey::PortRecord& port, const survey::PortAnswer&) {
                     if (port.number == 3) stop.request_stop();
                   },
                   {stop.get_token()});
  EXPECT_EQ(probe.log, (std::vector<std::string>{"begin", "COM1", "COM3", "end"}));
  EXPECT_EQ(pass.answers.size(), 2u);
}

TEST(Availability, NoPortsStillMakeAPassThatTellsWhatItSaw) {
  ScriptedProbe probe({}, {survey::Problem{survey::Problem::Kind::kPassGap, "3 processes hidden"}});
  const survey::PassResult pass = survey::Find({}, probe);
  EXPECT_EQ(probe.log, (std::vector<std::string>{"begin", "end"}));
  EXPECT_TRUE(pass.answers.empty());
  EXPECT_EQ(pass.view.problem,
            (survey::Problem{survey::Problem::Kind::kPassGap, "3 processes hidden"}));
}

using testing_support::CallGate;
using testing_support::FreeAnswer;
using testing_support::HoldBack;
using testing_support::ScriptedCalls;
using namespace std::chrono_literals;

survey::PortAnswer HeldBy(const char* command) {
  return {false, survey::BusyReason::kHeld, {{7, command, survey::HoldKind::kOpen}}, {}};
}

// A port whose open does not answer (a Bluetooth port whose device is away,
// a driver that never completes the open) is "in used" for want of an
// answer once its time is up, and the pass goes on to the next port and
// ends; nothing waits for the call that is still waiting on the port. The
// time allowed is short, yet long enough for a port that answers at once to
// do so on a busy machine.
TEST(Availability, APortThatDoesNotAnswerInTimeIsInUseForWantOfAnAnswer) {
  ScriptedCalls probe(HoldBack({3}, HeldBy("late")));
  std::vector<std::string> told;
  const survey::PassResult pass =
      survey::Find({Port(1), Port(3), Port(200)}, probe,
                   [&](const survey::PortRecord& port, const survey::PortAnswer& answer) {
                     told.push_back(port.name + " " +
                                    (answer.free ? "free" : survey::ReasonWord(answer.reason)));
                   },
                   {.portDeadline = 500ms});
  EXPECT_EQ(told, (std::vector<std::string>{"COM1 free", "COM3 no answer", "COM200 free"}));
  EXPECT_EQ(pass.answers.at(3), (survey::PortAnswer{false, survey::BusyReason::kNoAnswer, {}, {}}));
  EXPECT_EQ(probe.passesEnded, 1);
  // Its call goes on, and ends, once the port answers, told by then to stop
  // so that it closes the port without looking any further.
  probe.Gate().Open();
  EXPECT_TRUE(probe.Gate().WaitEnded(3));
  EXPECT_EQ(probe.Gate().Stopped(), (std::multiset<int>{3}))
      << "the call given up was not told to stop";
}

// The answer of a port given up comes while the next port is tried: it is
// dropped, not told, and not taken for the next port's.
TEST(Availability, AnAnswerThatComesTooLateIsDropped) {
  ScriptedCalls probe([](const survey::PortRecord& port, CallGate& gate) {
    if (port.number == 3) {
      gate.Pass();
      return HeldBy("late");
    }
    if (port.number == 4) {
      // Port 3 answers now, and port 4 only once that answer has arrived.
      gate.Open();
      if (!gate.WaitEnded(3)) return HeldBy("watchdog");
    }
    return FreeAnswer();
  });
  std::vector<std::string> told;
  const survey::PassResult pass =
      survey::Find({Port(3), Port(4)}, probe,
                   [&](const survey::PortRecord& port, const survey::PortAnswer& answer) {
                     told.push_back(port.name + " " +
                                    (answer.free ? "free" : survey::ReasonWord(answer.reason)));
                   },
                   {.portDeadline = 500ms});
  EXPECT_EQ(told, (std::vector<std::string>{"COM3 no answer", "COM4 free"}));
  EXPECT_EQ(pass.answers.at(3).reason, survey::BusyReason::kNoAnswer);
  EXPECT_TRUE(pass.answers.at(3).holders.empty());
  EXPECT_TRUE(pass.answers.at(4).free);
}

// What a probe raises reaches the pass's caller, as it did when the calls
// ran on its thread, and the pass still ends.
TEST(Availability, WhatAProbeRaisesReachesTheCaller) {
  ScriptedCalls probe([](const survey::PortRecord& port, CallGate&) -> survey::PortAnswer {
    if (port.number == 3) throw std::runtime_error("no such device map");
    return FreeAnswer();
  });
  EXPECT_THROW(survey::Find({Port(1), Port(3), Port(200)}, probe), std::runtime_error);
  EXPECT_EQ(probe.passesEnded, 1);
}

// Ports tried several at once may answer in any order; each is still told
// once, in the order given, and no more are in flight than allowed.
TEST(Availability, PortsTriedAtOnceAreToldInTheOrderGiven) {
  // Each of the first four answers only once every later one of them has:
  // they can answer at all only when tried at once, and then in reverse.
  ScriptedCalls probe([](const survey::PortRecord& port, CallGate& gate) {
    for (int later = port.number + 1; port.number <= 4 && later <= 4; ++later) {
      if (!gate.WaitEnded(later)) return HeldBy("watchdog");
    }
    return FreeAnswer();
  });
  std::vector<survey::PortRecord> ports;
  for (int number = 1; number <= 9; ++number) ports.push_back(Port(number));
  std::vector<int> told;
  const survey::PassResult pass =
      survey::Find(ports, probe,
                   [&](const survey::PortRecord& port, const survey::PortAnswer& answer) {
                     EXPECT_TRUE(answer.free) << port.name;
                     told.push_back(port.number);
                   },
                   {.portDeadline = 60s, .parallel = 4});
  EXPECT_EQ(told, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(pass.answers.size(), 9u);
  EXPECT_EQ(probe.Gate().Begun(), (std::multiset<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_LE(probe.Gate().MostRunning(), 4);
}

// Lets the gate go after a while, should the test not have done so by then,
// so that a pass that waits where it must not fails the test rather than
// hanging it; whether it had to is told.
class Watchdog {
 public:
  explicit Watchdog(std::shared_ptr<CallGate> gate)
      : thread_([this, gate = std::move(gate)] {
          std::unique_lock<std::mutex> hold(lock_);
          if (!ended_.wait_for(hold, 30s, [this] { return over_; })) fired_ = true;
          hold.unlock();
          gate->Open();
        }) {}
  // Told by hand, not through a stop token: a stop callback that goes while
  // its stop is being asked for can hang for good in the Windows build's
  // runtime.
  ~Watchdog() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      over_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  bool Fired() const { return fired_; }

 private:
  std::atomic<bool> fired_ = false;
  std::mutex lock_;
  std::condition_variable ended_;
  bool over_ = false;
  std::thread thread_;
};

// Busy for about `spins` steps, so that two threads meet at varying moments.
void Spin(int spins) {
  std::atomic<int> count = 0;
  for (int i = 0; i < spins; ++i) count.fetch_add(1, std::memory_order_relaxed);
}

// A stop asked for on another thread just as the pass waits for a port, or
// just as it ends, must end the pass and never hang it. Each round meets the
// stop at another moment; a watch says which round never ended.
TEST(Availability, AStopAskedAsThePassEndsNeverHangsIt) {
  constexpr int kRounds = 3000;
  std::atomic<int> round = 0;
  std::mutex lock;
  std::condition_variable over;
  bool done = false;
  std::thread watch([&] {
    std::unique_lock<std::mutex> hold(lock);
    if (!over.wait_for(hold, 120s, [&] { return done; })) {
      std::fprintf(stderr,
                   "waited 120 s for %d rounds of a pass stopped as it ends; round %d never "
                   "ended\n",
                   kRounds, round.load());
      std::_Exit(1);
    }
  });
  ScriptedCalls probe([](const survey::PortRecord& port, CallGate&) {
    Spin(port.number * 40);
    return FreeAnswer();
  });
  for (; round < kRounds; ++round) {
    std::stop_source stop;
    std::thread stopper([&stop, spins = (round * 37) % 4000] {
      Spin(spins);
      stop.request_stop();
    });
    survey::Find({Port(1), Port(2), Port(3)}, probe, {},
                 {.stop = stop.get_token(), .portDeadline = 60s});
    stopper.join();
  }
  {
    const std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  over.notify_all();
  watch.join();
}

std::string Told(const survey::PortRecord& port, const survey::PortAnswer& answer) {
  return port.name + " " + (answer.free ? "free" : survey::ReasonWord(answer.reason));
}

// A window closed during a pass must not wait on a port that may never
// answer: Find returns at once, tells nothing more, and the call being
// tried is told to stop, so that it closes whatever it opens late.
TEST(Availability, AStopEndsThePassAtOnceWithoutWaitingForThePortBeingTried) {
  ScriptedCalls probe(HoldBack({3}, HeldBy("late")));
  std::stop_source stop;
  std::jthread stopper([&] {
    if (probe.Gate().WaitBegun(3)) stop.request_stop();
  });
  std::vector<std::string> told;
  survey::PassResult pass;
  {
    const Watchdog watchdog(probe.SharedGate());
    pass = survey::Find({Port(1), Port(3), Port(200)}, probe,
                        [&](const survey::PortRecord& port, const survey::PortAnswer& answer) {
                          told.push_back(Told(port, answer));
                        },
                        {.stop = stop.get_token(), .portDeadline = 1h});
    EXPECT_FALSE(watchdog.Fired()) << "Find returned only once the port being tried answered";
  }
  EXPECT_EQ(told, (std::vector<std::string>{"COM1 free"}));
  EXPECT_EQ(pass.answers.size(), 1u);
  EXPECT_EQ(probe.passesEnded, 1);
  ASSERT_TRUE(probe.Gate().WaitEnded(3));
  EXPECT_EQ(probe.Gate().Stopped(), (std::multiset<int>{3})) << "the call was not told to stop";
  EXPECT_EQ(probe.Gate().Begun(), (std::multiset<int>{1, 3}));
}

// A port whose open has not come back is not opened again by the next
// pass, nor the one after: each would leave one more thread waiting on it.
TEST(Availability, APortWhoseOpenIsStillPendingIsNotOpenedAgain) {
  ScriptedCalls probe(HoldBack({3}, HeldBy("late")));
  const auto pending = std::make_shared<survey::PendingOpens>();
  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    const survey::PassResult result = survey::Find({Port(1), Port(3), Port(4)}, probe, {},
                                                   {.portDeadline = 200ms, .pending = pending});
    EXPECT_EQ(result.answers.at(3).reason, survey::BusyReason::kNoAnswer);
    EXPECT_TRUE(result.answers.at(4).free);
  }
  EXPECT_EQ(probe.Gate().Begun(), (std::multiset<int>{1, 1, 1, 3, 4, 4, 4}));
  EXPECT_EQ(pending->Count(), 1u);
  // Once it has come back, the port is tried again.
  probe.Gate().Open();
  ASSERT_TRUE(probe.Gate().WaitEnded(3));
  for (int tries = 0; pending->Count() != 0 && tries < 3000; ++tries) {
    std::this_thread::sleep_for(10ms);
  }
  const survey::PassResult after =
      survey::Find({Port(3)}, probe, {}, {.portDeadline = 60s, .pending = pending});
  EXPECT_EQ(probe.Gate().Begun().count(3), 2u);
  EXPECT_EQ(after.answers.at(3).reason, survey::BusyReason::kHeld);
}

std::thread NoThread(std::function<void()>) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                          "pthread_create");
}

// Where no thread can be had, a port must neither be tried on the caller's
// thread, where an open that never answers would hang the pass for good,
// nor be called free on no look at all: it is "unknown", and the pass says
// why it could not look.
TEST(Availability, APortNoThreadCanBeHadForIsUnknownAndThePassSaysWhy) {
  struct Setting {
    const char* what;
    std::size_t most;
    survey::CallThreads::Starter starter;
    bool busyFirst;  // the only thread waits on a port given up in an earlier pass
  };
  const Setting settings[] = {
      {"the system starts no thread", survey::CallThreads::kMostThreads, NoThread, false},
      {"every thread waits on a port that does not answer", 1, {}, true},
  };
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.what);
    ScriptedCalls probe(HoldBack({3}, HeldBy("late")));
    auto threads = std::make_shared<survey::CallThreads>(s.most, s.starter);
    const Watchdog watchdog(probe.SharedGate());
    if (s.busyFirst) {
      const survey::PassResult first =
          survey::Find({Port(3)}, probe, {}, {.portDeadline = 200ms, .threads = threads});
      EXPECT_EQ(first.answers.at(3).reason, survey::BusyReason::kNoAnswer);
    }
    std::vector<std::string> told;
    const survey::PassResult pass =
        survey::Find({Port(1), Port(4)}, probe,
                     [&](const survey::PortRecord& port, const survey::PortAnswer& answer) {
                       told.push_back(Told(port, answer));
                     },
                     {.portDeadline = 1h, .threads = threads});
    EXPECT_EQ(told, (std::vector<std::string>{"COM1 unknown", "COM4 unknown"}));
    EXPECT_TRUE(pass.view.Failed());
    EXPECT_NE(pass.view.problem.value_or(survey::Problem{}).detail.find("could not try 2 ports"),
              std::string::npos)
        << pass.view.problem.value_or(survey::Problem{}).detail;
    EXPECT_EQ(probe.Gate().Begun().count(1), 0u) << "a port was tried without a thread";
    EXPECT_FALSE(watchdog.Fired());
    probe.Gate().Open();
  }
}

// Threads are kept for the next port and the next pass: at most as many as
// are tried at once, and one more for each port given up and still waiting.
TEST(Availability, TheThreadsOfAPassAreReused) {
  ScriptedCalls probe(HoldBack({3}, HeldBy("late")));
  const auto threads = std::make_shared<survey::CallThreads>();
  std::vector<survey::PortRecord> ports;
  for (int number = 4; number <= 20; ++number) ports.push_back(Port(number));
  for (int pass = 0; pass < 3; ++pass) survey::Find(ports, probe, {}, {.threads = threads});
  EXPECT_EQ(threads->Started(), 1u);
  for (int pass = 0; pass < 3; ++pass) {
    survey::Find(ports, probe, {}, {.parallel = 4, .threads = threads});
  }
  EXPECT_LE(threads->Started(), 4u);
  const std::size_t before = threads->Started();
  survey::Find({Port(3), Port(4), Port(5)}, probe, {}, {.portDeadline = 200ms, .threads = threads});
  EXPECT_LE(threads->Started(), before + 1) << "more than one thread for the port given up";
  EXPECT_EQ(threads->Busy(), 1u);
  probe.Gate().Open();
  ASSERT_TRUE(probe.Gate().WaitEnded(3));
}

// Letting go of the threads does not wait for one still in an open, which
// may never come back: that one ends when its open does.
TEST(Availability, ThreadsLetGoDoNotWaitForAnOpenThatHasNotComeBack) {
  ScriptedCalls probe(HoldBack({3}, HeldBy("late")));
  auto threads = std::make_shared<survey::CallThreads>();
  survey::Find({Port(3), Port(4)}, probe, {}, {.portDeadline = 200ms, .threads = threads});
  {
    const Watchdog watchdog(probe.SharedGate());
    threads.reset();
    EXPECT_FALSE(watchdog.Fired()) << "letting go of the threads waited for the open";
  }
  EXPECT_TRUE(probe.Gate().WaitEnded(3));
}

// Made to fail the next allocation of the thread that sets it, as memory
// running out there would.
thread_local bool failNextAllocation = false;

class RunsOutOfMemoryAfterItsOpen final : public survey::PortProbe {
  class Call final : public survey::PortCall {
   public:
    void Open(std::stop_token) override { failNextAllocation = true; }
    survey::PortAnswer Answer() override { return FreeAnswer(); }
  };

 public:
  survey::PortAnswer Probe(const survey::PortRecord&) override { return FreeAnswer(); }
  survey::ProbeCall Prepare(const survey::PortRecord&) override { return std::make_shared<Call>(); }
};

// Memory that runs out on a thread of the pass, past the call (where the
// outcome is left for the pass), must reach the caller as it would have on
// its own thread, not end the program there and then.
TEST(Availability, MemoryRunningOutOnAThreadOfThePassReachesTheCaller) {
  RunsOutOfMemoryAfterItsOpen probe;
  EXPECT_THROW(survey::Find({Port(1)}, probe, {}, {.portDeadline = 60s}), std::bad_alloc);
}

}  // namespace

void* operator new(std::size_t size) {
  if (failNextAllocation) {
    failNextAllocation = false;
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// What the replacement above allocates, these free; the compiler, seeing
// free() where operator new's memory goes, takes it for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop
