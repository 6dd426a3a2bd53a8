/*
 * Runs ListEntries over a device map held in memory and checks the Listing that comes back. Each
 * map value pairs a location with a port name; the number is read from the name, and the rows come
 * out keyed and ordered by it. The count covers the map's entries, not the rows, so it can exceed
 * the number of ports. A failure is returned as a problem in the Listing, and the map must be
 * closed again afterwards. The last test goes through MapLister, which adds a details object to
 * each listing.
 */
#include "survey/enumeration.h"

#include <gtest/gtest.h>

#include "memory_device_map.h"
#include "problem_printing.h"

namespace {

using survey::Listing;
using testing_support::MapValue;
using testing_support::MemoryDeviceMap;
using testing_support::ValueKind;

// The listed ports, as "number:name|location".
std::vector<std::string> Rows(const Listing& listing) {
  std::vector<std::string> rows;
  for (const survey::PortRecord& port : listing.ports) {
    // Rows keeps the order of the listing, so comparing its result checks the sorting as well.
    rows.push_back(std::to_string(port.number) + ":" + port.name + "|" + port.location);
  }
  return rows;
}

TEST(Enumeration, ListsEachPortUnderItsNumberInNumberOrder) {
  // The entries are out of order on purpose, and COM10 shows that sorting is by number: as text it
  // would come before COM3.
  MemoryDeviceMap map({{"\\Device\\Serial2", "COM3"},
                       {"\\Device\\Serial0", "COM1"},
                       {"\\Device\\VCP0", "COM255"},
                       {"\\Device\\VCP1", "COM10"}});
  const Listing listing = survey::ListEntries(map);

  EXPECT_EQ(listing.problem, std::nullopt);
  EXPECT_EQ(Rows(listing),
            (std::vector<std::string>{"1:COM1|\\Device\\Serial0", "3:COM3|\\Device\\Serial2",
                                      "10:COM10|\\Device\\VCP1", "255:COM255|\\Device\\VCP0"}));
  EXPECT_EQ(listing.count, 4);
  EXPECT_EQ(listing.Find(10)->location, "\\Device\\VCP1");
  EXPECT_EQ(listing.Find(2), nullptr);
  EXPECT_FALSE(map.isOpen) << "the map is closed again";
}

TEST(Enumeration, SkipsEntriesWithoutARowNumberButCountsThem) {
  // The first three characters are passed over unexamined and the rest must be a number from 1 to
  // 255. "$10" and "0x0B" are read as hexadecimal, giving 16 and 11, and a leading blank is
  // allowed. The NUL text is given its length of 6 so that the byte after the NUL is really in the
  // map.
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
  const Listing listing = survey::ListEntries(map);

  EXPECT_EQ(Rows(listing),
            (std::vector<std::string>{"2:COM2|nul ends the text", "7:COM 7|blank inside",
                                      "9:XYZ9|prefix not examined", "11:USB0x0B|hex 0x",
                                      "16:COM$10|hex"}));
  // All twelve entries count, though only five have a row.
  EXPECT_EQ(listing.count, 12);
}

TEST(Enumeration, TheNumberStartsAtTheFourthCharacterNotTheFourthByte) {
  // Counting bytes would read the omega name as 2, since omega takes two bytes, and so replace the
  // real COM2. Bytes that form no valid character count as one each: the truncated lead byte, its
  // continuation and the A make three, leaving 17. The literals are split because a hex escape
  // would otherwise swallow the digits after it.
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
  const Listing listing = survey::ListEntries(map);

  EXPECT_EQ(Rows(listing),
            (std::vector<std::string>{
                "2:COM2|\\Device\\Serial1", "7:\u00c7OM7|c cedilla, four characters",
                "14:\u4e32\u53e3\u53f714|cjk prefix", "15:\U0001F50C:\u00e915|four-byte character",
                "16:\x80\x80\x80"
                "16|stray continuation bytes",
                "17:\xe4\xb8"
                "A17|truncated lead byte"}));
  EXPECT_EQ(listing.count, 9);
}

TEST(Enumeration, ALaterEntryWithTheSameNumberReplacesTheEarlier) {
  // COM4 and COM04 both give 4; the map's order decides which one stays, and both are counted.
  MemoryDeviceMap map({{"first", "COM4"}, {"second", "COM04"}});
  const Listing listing = survey::ListEntries(map);
  EXPECT_EQ(Rows(listing), (std::vector<std::string>{"4:COM04|second"}));
  EXPECT_EQ(listing.count, 2);
}

TEST(Enumeration, AnEmptyMapListsNothingAndCountsZero) {
  MemoryDeviceMap map({});
  const Listing listing = survey::ListEntries(map);
  // An empty map is a success, told apart from one that will not open by the absence of a problem.
  EXPECT_EQ(listing.problem, std::nullopt);
  EXPECT_TRUE(listing.ports.empty());
  EXPECT_EQ(listing.count, 0);
}

TEST(Enumeration, AMapThatCannotBeOpenedIsAnOutcomeWithItsReason) {
  // The map holds a good entry, so the empty list of ports comes from the failed opening alone.
  MemoryDeviceMap map({{"\\Device\\Serial0", "COM1"}}, /*opens=*/false);
  const Listing listing = survey::ListEntries(map);
  EXPECT_EQ(listing.problem,
            (survey::Problem{survey::Problem::Kind::kListing, "the memory map: it will not open"}));
  EXPECT_TRUE(listing.ports.empty());
}

TEST(Enumeration, AnEntryThatCannotBeReadEndsTheListingWithItsNameAndClosesTheMap) {
  const std::pair<ValueKind, std::string> cases[] = {
      {ValueKind::kNotText, "Invalid data type for 'Serial9'"},
      {ValueKind::kUnfetchable, "Failed to get data for 'Serial9'"},
  };
  for (const auto& [kind, message] : cases) {
    // The bad entry sits between two good ones, so the count of 3 includes one that comes after
    // the failure.
    MemoryDeviceMap map({{"Serial0", "COM1"}, {"Serial9", "", kind}, {"Serial2", "COM3"}});
    const Listing listing = survey::ListEntries(map);
    EXPECT_EQ(listing.problem, (survey::Problem{survey::Problem::Kind::kEntry, message}));
    EXPECT_EQ(listing.count, 3) << "counted before the entries are read";
    // Leaving early must still close the map.
    EXPECT_FALSE(map.isOpen);
  }
}

TEST(Enumeration, EachListingGetsDetailsOfItsOwn) {
  int made = 0;
  // The lister owns the map and uses it for both listings. The factory captures the counter by
  // reference, so the counter must outlive the lister.
  survey::MapLister lister(std::make_unique<MemoryDeviceMap>(std::vector<MapValue>{{"a", "COM1"}}),
                           [&] {
                             ++made;
                             return std::make_shared<survey::NoListingDetails>();
                           });
  const Listing first = lister.List();
  const Listing second = lister.List();
  EXPECT_EQ(made, 2);
  // Both listings are still alive here, so the second object cannot have reused the address of the
  // first.
  EXPECT_NE(first.details, second.details);
}

}  // namespace
