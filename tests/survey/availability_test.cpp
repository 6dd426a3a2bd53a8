#include "survey/availability.h"

#include <gtest/gtest.h>

#include <set>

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
  ScriptedProbe probe({}, {"", "3 processes hidden"});
  const survey::PassResult pass = survey::Find({}, probe);
  EXPECT_EQ(probe.log, (std::vector<std::string>{"begin", "end"}));
  EXPECT_TRUE(pass.answers.empty());
  EXPECT_EQ(pass.view.gap, "3 processes hidden");
}

}  // namespace
