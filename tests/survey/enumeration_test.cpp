#include "survey/enumeration.h"

#include <gtest/gtest.h>

#include "memory_device_map.h"
#include "recording_display.h"

namespace {

using survey::kLocationColumn;
using survey::kPortNameColumn;
using survey::kStatusColumn;
using testing_support::MapValue;
using testing_support::MemoryDeviceMap;
using testing_support::RecordingDisplay;
using testing_support::ValueKind;

struct Filled {
  survey::MemoryPortTable table;
  RecordingDisplay display;
};

Filled Fill(MemoryDeviceMap& map) {
  Filled result;
  survey::FillPortTable(result.table, map, result.display);
  return result;
}

// Rows that hold anything, as "row:port|location|status".
std::vector<std::string> FilledRows(const survey::PortTable& table) {
  std::vector<std::string> rows;
  for (int row = survey::kFirstPortRow; row <= survey::kLastPortRow; ++row) {
    const std::string port = table.Cell(kPortNameColumn, row);
    const std::string location = table.Cell(kLocationColumn, row);
    const std::string status = table.Cell(kStatusColumn, row);
    if (port.empty() && location.empty() && status.empty()) continue;
    rows.push_back(std::to_string(row) + ":" + port + "|" + location + "|" + status);
  }
  return rows;
}

TEST(Enumeration, WritesHeadersAndPlacesEachPortInTheRowOfItsNumber) {
  MemoryDeviceMap map({{"\\Device\\Serial2", "COM3"},
                       {"\\Device\\Serial0", "COM1"},
                       {"\\Device\\VCP0", "COM255"},
                       {"\\Device\\VCP1", "COM10"}});
  const Filled filled = Fill(map);

  EXPECT_EQ(filled.table.Cell(0, 0), "COM Port");
  EXPECT_EQ(filled.table.Cell(1, 0), "Physical Location");
  EXPECT_EQ(filled.table.Cell(2, 0), "In Use");
  EXPECT_EQ(FilledRows(filled.table),
            (std::vector<std::string>{"1:COM1|\\Device\\Serial0|", "3:COM3|\\Device\\Serial2|",
                                      "10:COM10|\\Device\\VCP1|", "255:COM255|\\Device\\VCP0|"}));
  EXPECT_EQ(filled.display.caption, "4 COM Ports");
  EXPECT_TRUE(filled.display.notices.empty());
  EXPECT_FALSE(map.isOpen) << "the map is closed again";
}

TEST(Enumeration, SkipsEntriesWithoutARowNumberButCountsThem) {
  MemoryDeviceMap map({{"zero", "COM0"},
                       {"too big", "COM256"},
                       {"negative", "COM-4"},
                       {"short", "COM"},
                       {"shorter", "C1"},
                       {"empty", ""},
                       {"trailing", "COM5x"},
                       {"blank inside", "COM 7"},
                       {"hex", "COM$10"},
                       {"hex 0x", "USB0x0B"},
                       {"prefix not examined", "XYZ9"},
                       {"nul ends the text", std::string("COM2\0"
                                                         "5",
                                                         6)}});
  const Filled filled = Fill(map);

  EXPECT_EQ(FilledRows(filled.table),
            (std::vector<std::string>{"2:COM2|nul ends the text|", "7:COM 7|blank inside|",
                                      "9:XYZ9|prefix not examined|", "11:USB0x0B|hex 0x|",
                                      "16:COM$10|hex|"}));
  EXPECT_EQ(filled.display.caption, "12 COM Ports");
}

// The registry is read wide and kept as UTF-8: the number text starts at the
// fourth character, however many bytes the first three take, and a malformed
// byte counts as one character.
TEST(Enumeration, TheNumberStartsAtTheFourthCharacterNotTheFourthByte) {
  MemoryDeviceMap map({{"\\Device\\Serial1", "COM2"},
                       {"omega, three characters", "\u03a912"},
                       {"e acute, three characters", "C\u00e98"},
                       {"c cedilla, four characters", "\u00c7OM7"},
                       {"cjk prefix", "\u4e32\u53e3\u53f714"},
                       {"four-byte character", "\U0001F50C:\u00e915"},
                       {"stray continuation bytes",
                        "\x80\x80\x80"
                        "16"},
                       {"truncated lead byte",
                        "\xe4\xb8"
                        "A17"},
                       {"malformed, three bytes",
                        "\xff\xfe"
                        "9"}});
  const Filled filled = Fill(map);

  EXPECT_EQ(
      FilledRows(filled.table),
      (std::vector<std::string>{
          "2:COM2|\\Device\\Serial1|", "7:\u00c7OM7|c cedilla, four characters|",
          "14:\u4e32\u53e3\u53f714|cjk prefix|", "15:\U0001F50C:\u00e915|four-byte character|",
          "16:\x80\x80\x80"
          "16|stray continuation bytes|",
          "17:\xe4\xb8"
          "A17|truncated lead byte|"}));
  EXPECT_EQ(filled.display.caption, "9 COM Ports");
}

TEST(Enumeration, ALaterEntryWithTheSameNumberReplacesBothCells) {
  MemoryDeviceMap map({{"first", "COM4"}, {"second", "COM04"}});
  const Filled filled = Fill(map);
  EXPECT_EQ(FilledRows(filled.table), (std::vector<std::string>{"4:COM04|second|"}));
  EXPECT_EQ(filled.display.caption, "2 COM Ports");
}

TEST(Enumeration, AnEmptyMapCountsZero) {
  MemoryDeviceMap map({});
  const Filled filled = Fill(map);
  EXPECT_TRUE(FilledRows(filled.table).empty());
  EXPECT_EQ(filled.display.caption, "0 COM Ports");
  EXPECT_TRUE(filled.display.notices.empty());
}

TEST(Enumeration, AMapThatCannotBeOpenedIsReportedOnceAndLeavesTheCaption) {
  MemoryDeviceMap map({{"\\Device\\Serial0", "COM1"}}, /*opens=*/false);
  const Filled filled = Fill(map);
  EXPECT_EQ(filled.display.notices, (std::vector<std::string>{"Open NG!!"}));
  EXPECT_EQ(filled.display.caption, "--------------");
  EXPECT_EQ(filled.table.Cell(0, 0), "COM Port") << "headers are written first";
  EXPECT_TRUE(FilledRows(filled.table).empty());
}

TEST(Enumeration, ReadErrorsPropagateWithTheValueNameAndCloseTheMap) {
  const std::pair<ValueKind, std::string> cases[] = {
      {ValueKind::kNotText, "Invalid data type for 'Serial9'"},
      {ValueKind::kUnfetchable, "Failed to get data for 'Serial9'"},
  };
  for (const auto& [kind, message] : cases) {
    MemoryDeviceMap map({{"Serial0", "COM1"}, {"Serial9", "", kind}, {"Serial2", "COM3"}});
    survey::MemoryPortTable table;
    RecordingDisplay display;
    try {
      survey::FillPortTable(table, map, display);
      ADD_FAILURE() << "expected: " << message;
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), message);
    }
    EXPECT_FALSE(map.isOpen);
    EXPECT_EQ(table.Cell(0, 1), "COM1") << "entries before the bad one stay";
    EXPECT_EQ(table.Cell(0, 3), "") << "entries after it are not reached";
  }
}

}  // namespace
