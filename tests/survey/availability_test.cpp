#include "survey/availability.h"

#include <gtest/gtest.h>

#include <set>

#include "recording_display.h"

namespace {

class ScriptedProbe final : public survey::PortProbe {
 public:
  explicit ScriptedProbe(std::set<std::string> busy, survey::PassView view = {})
      : busy_(std::move(busy)), view_(std::move(view)) {}
  survey::PassView BeginPass() override {
    log.push_back("begin");
    return view_;
  }
  void EndPass() override { log.push_back("end"); }
  survey::PortAnswer Probe(const std::string& port) override {
    log.push_back(port);
    if (!busy_.contains(port)) return {true, survey::BusyReason::kUnknown, {}, {}};
    return {false, survey::BusyReason::kHeld, {{7, "minicom", survey::HoldKind::kOpen}}, {}};
  }
  std::vector<std::string> log;
  std::set<std::string> busy_;
  survey::PassView view_;
};

TEST(Availability, ProbesListedRowsInOrderAndWritesTheirStatus) {
  survey::MemoryPortTable table;
  table.SetCell(0, 200, "COM200");
  table.SetCell(0, 3, "COM3");
  table.SetCell(0, 1, "COM1");
  table.SetCell(0, 7, "COM");  // too short to name a port
  table.SetCell(2, 7, "left alone");
  ScriptedProbe probe({"COM3"});
  testing_support::RecordingDisplay display;

  const survey::PassResult pass = survey::CheckAvailability(table, probe, display);

  EXPECT_EQ(probe.log, (std::vector<std::string>{"begin", "COM1", "COM3", "COM200", "end"}));
  // The result carries what the probe said of each row it tried, and only those.
  ASSERT_EQ(pass.rows.size(), 3u);
  EXPECT_TRUE(pass.rows.at(1).free);
  EXPECT_EQ(pass.rows.at(3).reason, survey::BusyReason::kHeld);
  EXPECT_EQ(pass.rows.at(3).holders.at(0).command, "minicom");
  EXPECT_TRUE(pass.rows.at(200).free);
  EXPECT_EQ(table.Cell(2, 1), "is free");
  EXPECT_EQ(table.Cell(2, 3), "in used");
  EXPECT_EQ(table.Cell(2, 200), "is free");
  EXPECT_EQ(table.Cell(2, 7), "left alone");
  EXPECT_EQ(table.Cell(2, 2), "");
  EXPECT_EQ(display.notices, (std::vector<std::string>{"Completed!!"}));
}

TEST(Availability, ASecondPassRefreshesEveryStatus) {
  survey::MemoryPortTable table;
  table.SetCell(0, 5, "COM5");
  testing_support::RecordingDisplay display;

  ScriptedProbe held({"COM5"});
  survey::CheckAvailability(table, held, display);
  EXPECT_EQ(table.Cell(2, 5), "in used");

  ScriptedProbe released({});
  survey::CheckAvailability(table, released, display);
  EXPECT_EQ(table.Cell(2, 5), "is free");
  EXPECT_EQ(display.notices, (std::vector<std::string>{"Completed!!", "Completed!!"}));
}

TEST(Availability, AnEmptyTableOnlyShowsTheNoticeAndStillTellsWhatThePassSaw) {
  survey::MemoryPortTable table;
  ScriptedProbe probe({}, {"", "3 processes hidden"});
  testing_support::RecordingDisplay display;
  const survey::PassResult pass = survey::CheckAvailability(table, probe, display);
  EXPECT_EQ(probe.log, (std::vector<std::string>{"begin", "end"}));
  EXPECT_EQ(display.notices, (std::vector<std::string>{"Completed!!"}));
  EXPECT_TRUE(pass.rows.empty());
  EXPECT_EQ(pass.view.gap, "3 processes hidden");
}

}  // namespace
