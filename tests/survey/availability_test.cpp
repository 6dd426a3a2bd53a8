#include "survey/availability.h"

#include <gtest/gtest.h>

#include <set>

#include "recording_display.h"

namespace {

class ScriptedProbe final : public survey::PortProbe {
 public:
  explicit ScriptedProbe(std::set<std::string> busy) : busy_(std::move(busy)) {}
  void BeginPass() override { log.push_back("begin"); }
  void EndPass() override { log.push_back("end"); }
  bool CanOpenExclusively(const std::string& port) override {
    log.push_back(port);
    return !busy_.contains(port);
  }
  std::vector<std::string> log;
  std::set<std::string> busy_;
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

  survey::CheckAvailability(table, probe, display);

  EXPECT_EQ(probe.log, (std::vector<std::string>{"begin", "COM1", "COM3", "COM200", "end"}));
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

TEST(Availability, AnEmptyTableOnlyShowsTheNotice) {
  survey::MemoryPortTable table;
  ScriptedProbe probe({});
  testing_support::RecordingDisplay display;
  survey::CheckAvailability(table, probe, display);
  EXPECT_EQ(probe.log, (std::vector<std::string>{"begin", "end"}));
  EXPECT_EQ(display.notices, (std::vector<std::string>{"Completed!!"}));
}

}  // namespace
