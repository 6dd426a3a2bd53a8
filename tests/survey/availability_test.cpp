#include "survey/availability.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <stdexcept>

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

survey::PortRecord Port(int number) {
  return {number, "COM" + std::to_string(number), "\\Device\\Serial" + std::to_string(number), {}};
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
  std::atomic<bool> stop = false;
  const survey::PassResult pass =
      survey::Find({Port(1), Port(3), Port(200)}, probe,
                   [&](const survey::PortRecord& port, const survey::PortAnswer&) {
                     if (port.number == 3) stop = true;
                   },
                   {&stop});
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
  // Its call goes on, and ends, once the port answers.
  probe.Gate().Open();
  EXPECT_TRUE(probe.Gate().WaitEnded(3));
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

}  // namespace
