/*
 * Pins how kernel tty names and COM numbers map to each other. Seven families own fixed blocks of
 * 32 numbers, 1 to 224, and NumberPorts gives ports outside them the spare numbers from 225 to
 * 255, or 0 once those run out. A port with 0 still gets a name, which must not read back as a
 * number.
 */
#include "survey/linux/com_numbering.h"

#include <gtest/gtest.h>

#include "survey/number_text.h"

namespace {

using namespace survey::linux_ports;

// Both directions of the fixed table, as one table of round trips.
TEST(ComNumbering, EachFamilyOwnsABlockOfThirtyTwoBothWays) {
  // A number is the family's first plus the index: ttyUSB starts at 33, so ttyUSB7 is 40.
  const std::pair<const char*, int> table[] = {
      {"ttyS0", 1},     {"ttyS31", 32},    {"ttyUSB0", 33},    {"ttyUSB31", 64},
      {"ttyACM0", 65},  {"ttyACM31", 96},  {"ttyAMA0", 97},    {"ttyAMA31", 128},
      {"rfcomm0", 129}, {"rfcomm31", 160}, {"ttyXRUSB0", 161}, {"ttyXRUSB31", 192},
      {"ttyGS0", 193},  {"ttyGS31", 224},  {"ttyUSB7", 40},
  };
  for (const auto& [kernelName, number] : table) {
    EXPECT_EQ(ComNumberOf(kernelName), number) << kernelName;
    EXPECT_EQ(KernelNameOf(number), kernelName) << number;
    EXPECT_EQ(PortNameOf(kernelName, number), "COM" + std::to_string(number));
  }
  // Index 32 must fail, or ttyS32 would take 33, which is ttyUSB0's. Signs, leading zeros and
  // trailing spaces fail too, since such a name would not survive the round trip.
  for (const char* name :
       {"ttyS32", "ttyUSB32", "ttyUSB100", "ttymxc0", "ttySAC0", "ttyS", "ttyS01", "ttyS-1",
        "ttyS+1", "ttyUSB0 ", "tty0", "", "ttyS99999999999"}) {
    EXPECT_FALSE(ComNumberOf(name)) << name;
  }
  // 0 and 225 lie just outside the table's two ends.
  for (const int number : {0, -1, 225, 255, 1000}) EXPECT_FALSE(KernelNameOf(number)) << number;
}

TEST(ComNumbering, NodeNamesSpellSysfsBangsAsSlashesBothWays) {
  const std::pair<const char*, const char*> names[] = {
      {"ttyUSB0", "ttyUSB0"}, {"serial!port0", "serial/port0"}, {"a!b!c", "a/b/c"}};
  for (const auto& [kernelName, node] : names) {
    EXPECT_EQ(NodeNameOf(kernelName), node);
    EXPECT_EQ(KernelNameOfNode(node), kernelName);
  }
}

TEST(ComNumbering, PortsOutsideTheTableTakeTheSpareNumbersInAFixedOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<int> numbers;
  };
  // Numbers come back in the order of the input, not of the sort. In the second row "O" sorts
  // before "U" and "U" before "m", so ttyO1 gets 225, ttyUSB40 226, ttymxc9 227 and ttymxc10 228.
  const Case cases[] = {
      {"table ports keep theirs", {"ttyUSB0", "ttyS3"}, {33, 4}},
      {"by family in byte order, then index as a number",
       {"ttymxc10", "ttymxc9", "ttyO1", "ttyUSB40", "ttyS0"},
       {228, 227, 225, 226, 1}},
      {"a name without an index sorts before its family's indexed ones",
       {"ttyfoo1", "ttyfoo"},
       {226, 225}},
      {"indexes longer than any integer",
       {"ttyq99999999999999999999", "ttyq100000000000000000000"},
       {225, 226}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NumberPorts(c.names), c.numbers);
  }

  std::vector<std::string> many;
  // Added from ttySAC39 down, so numbering by position in the list would fail.
  for (int index = 0; index < 40; ++index) many.push_back("ttySAC" + std::to_string(39 - index));
  const std::vector<int> numbers = NumberPorts(many);
  for (int index = 0; index < 40; ++index) {
    // 225 to 255 is 31 numbers: ttySAC30 gets the last one and ttySAC31 onwards get 0.
    EXPECT_EQ(numbers[static_cast<std::size_t>(39 - index)], index < 31 ? 225 + index : 0)
        << "ttySAC" << index;
  }
}

// The data of a port left without a number is read like any other, from its
// fourth character on: whatever its kernel name, no row may come of it.
TEST(ComNumbering, AnUnnumberedPortsNameSpellsNoRowNumber) {
  for (const char* name : {"hvc1", "x3", "$1", " 12", "-5", "0x10", "7", "ttyS40", ""}) {
    const std::string portName = PortNameOf(name, 0);
    // The fallback is 0 as well, so text that is no integer passes. substr throws on a name
    // shorter than three characters, so even an empty kernel name needs a prefix.
    EXPECT_EQ(survey::IntegerOr(portName.substr(3), 0), 0) << portName;
    EXPECT_NE(portName.find(name), std::string::npos) << "it still says which port it is";
  }
}

}  // namespace
