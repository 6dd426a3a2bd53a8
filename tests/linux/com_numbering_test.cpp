/*
 * Checks that kernel tty names and COM numbers 1 to 224 convert into each other, seven families of
 * 32 each, and that anything else converts to nothing.
 */
#include <gtest/gtest.h>

#include "survey/com_numbering_linux.h"

namespace {

using survey::linux_ports::ComNumberOf;
using survey::linux_ports::KernelNameOf;
using survey::linux_ports::KernelNameOfPort;

TEST(ComNumbering, EachFamilyOwnsABlockOfThirtyTwo) {
  // A number is its block's first plus the index: ttyUSB starts at 33, so ttyUSB7 is 33 + 7 = 40.
  // The other rows pin both ends of each block.
  const std::pair<const char*, int> table[] = {
      {"ttyS0", 1},     {"ttyS31", 32},    {"ttyUSB0", 33},    {"ttyUSB31", 64},
      {"ttyACM0", 65},  {"ttyACM31", 96},  {"ttyAMA0", 97},    {"ttyAMA31", 128},
      {"rfcomm0", 129}, {"rfcomm31", 160}, {"ttyXRUSB0", 161}, {"ttyXRUSB31", 192},
      {"ttyGS0", 193},  {"ttyGS31", 224},  {"ttyUSB7", 40},
  };
  for (const auto& [kernelName, number] : table) {
    EXPECT_EQ(ComNumberOf(kernelName), number) << kernelName;
    EXPECT_EQ(KernelNameOf(number), kernelName) << number;
    EXPECT_EQ(KernelNameOfPort("COM" + std::to_string(number)), kernelName) << number;
  }
}

TEST(ComNumbering, NamesOutsideTheTableHaveNoNumber) {
  // Index 32 would run into the next family's block: ttyS32 would claim 33, which is ttyUSB0's.
  for (const char* name :
       {"ttyS32", "ttyUSB32", "ttyUSB100", "ttymxc0", "ttySAC0", "ttyS", "ttyS01", "ttyS-1",
        "ttyS+1", "ttyUSB0 ", "tty0", "", "ttyS99999999999"}) {
    EXPECT_FALSE(ComNumberOf(name)) << name;
  }
  // 225 and 255 are spare numbers, which a device map hands out by listing order, so no fixed name
  // belongs to them.
  for (const int number : {0, -1, 225, 255, 1000}) EXPECT_FALSE(KernelNameOf(number)) << number;
  for (const char* port : {"COM0", "COM225", "com1", "COM01", "COM$1", "COM 1", "LPT1", "COM"}) {
    EXPECT_FALSE(KernelNameOfPort(port)) << port;
  }
}

}  // namespace
