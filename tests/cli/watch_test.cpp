// --watch, --wait and --match over scripted device maps and a scripted
// change signal: each wake is preceded by the change the script makes.
#include "cli/watch.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "cell_starts.h"
#include "cli/cli.h"
#include "cli_over_map.h"
#include "memory_details.h"

namespace {

using testing_support::MemoryDetails;

// A device map whose entries a test changes between reads; it can also be
// made to fail to open, or to fail a read.
class ChangingMap final : public survey::DeviceMap {
 public:
  // Entries() builds its answer from this vector at each call, so a change made by a step shows at
  // the next read and nobody has to tell the map. The entries come out in the order held here,
  // which need not be the order of the port numbers.
  std::vector<std::pair<std::string, std::string>> values;  // name, data
  bool opens = true;
  // Fails the read of every entry at once, while Open() still succeeds. With no values there is no
  // entry to carry the failure, so a test that sets this needs at least one value in the map.
  bool readFails = false;

  bool Open() override { return opens; }
  std::vector<survey::DeviceMapEntry> Entries() override {
    std::vector<survey::DeviceMapEntry> entries;
    for (const auto& [name, data] : values) {
      // A failed entry keeps its name and loses its data; the kind kUnfetchable is what tells it
      // from an entry whose text is really empty.
      entries.push_back({{},
                         name,
                         readFails ? std::string() : data,
                         readFails ? survey::DeviceMapEntry::Read::kUnfetchable
                                   : survey::DeviceMapEntry::Read::kText});
    }
    return entries;
  }
  void Close() override {}
};

// Wakes once for each step, after making its change, then reports an
// interruption; a step that times out makes no change.
class ScriptedSignal final : public survey::ChangeSignal {
 public:
  struct Step {
    // May be left empty, as the timed-out step of the Wait test does with nullptr; Wait() checks
    // for that before it calls it.
    std::function<void()> change;
    Wake wake = Wake::kChanged;
  };
  using Timeouts = std::vector<std::optional<std::chrono::milliseconds>>;
  // The timeouts vector is borrowed: it has to outlive the signal, and null means that nothing is
  // recorded.
  explicit ScriptedSignal(std::vector<Step> steps, Timeouts* timeouts = nullptr)
      : steps_(std::move(steps)), timeouts_(timeouts) {}

  Wake Wait(std::optional<std::chrono::milliseconds> timeout) override {
    // Recorded before the look at whether any step is left, so the wait that ends the script is
    // counted too. An empty script therefore still leaves one timeout behind, which "the longest
    // timeout" below counts on.
    if (timeouts_ != nullptr) timeouts_->push_back(timeout);
    // Once the steps are used up, each further wait reports an interruption, so a run that keeps
    // waiting comes to an end instead of hanging the test.
    if (next_ == steps_.size()) return Wake::kInterrupted;
    Step& step = steps_[next_++];
    if (step.change) step.change();
    return step.wake;
  }

 private:
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  Timeouts* timeouts_;
};

class NoProbe final : public survey::PortProbe {
 public:
  // ADD_FAILURE marks the test as failed but does not stop it, so the run goes on with an empty
  // answer and its output can still be compared.
  survey::PortAnswer Probe(const survey::PortRecord&) override {
    ADD_FAILURE() << "watching must never try a port";
    return {};
  }
};

struct Ran {
  int code;
  std::string out;
  std::string err;
};

// Runs the program once over the map. The map is taken by reference because the steps change that
// same object during the run; the details are a copy of this run's own, so a test that must change
// them midway cannot use this helper.
Ran RunWith(const std::vector<std::string>& arguments, ChangingMap& map,
            std::vector<ScriptedSignal::Step> steps, MemoryDetails details = MemoryDetails()) {
  NoProbe probe;
  cli::StringOutput out, err;
  auto signal = std::make_unique<ScriptedSignal>(std::move(steps));
  // The factory moves the one signal out, so it can serve a single call: a second would get a null
  // pointer. It holds the local by reference, which is good for as long as RunOverMap runs.
  const int code = testing_support::RunOverMap(arguments, map, probe, &details, out, err,
                                               [&signal] { return std::move(signal); });
  return {code, out.Text(), err.Text()};
}

// A watch's table with the time each line begins with taken off, once each
// is seen to be one: what is left lines up as a listing does.
std::string Untimed(const std::string& table) {
  // Group 1 is just the hour, a by-product of its alternatives; the text after the time is group
  // 2. "08:15:30 COM1" leaves "COM1". The space after the time belongs to the pattern and goes
  // with it.
  static const std::regex kTimed("([01][0-9]|2[0-3]):[0-5][0-9]:[0-6][0-9] (.*)");
  std::string untimed;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::smatch parts;
    if (!std::regex_match(line, parts, kTimed)) {
      ADD_FAILURE() << "a line without its time at the start: \"" << line << '"';
      // A line without a time is kept whole, so that the comparison that follows shows it in its
      // place besides the failure reported here.
      untimed += line + '\n';
      continue;
    }
    untimed += parts[2].str() + '\n';
  }
  return untimed;
}

// Each line's event and port, "listed 2" for the listing: what a script
// reading the JSON lines would see.
std::vector<std::string> Events(const std::string& jsonLines) {
  std::vector<std::string> events;
  std::istringstream lines(jsonLines);
  for (std::string line; std::getline(lines, line);) {
    // Text that is not one whole JSON value makes parse throw, which fails the test: every line
    // has to be a document by itself.
    const auto event = nlohmann::json::parse(line);
    if (event["event"] == "listed") {
      events.push_back("listed " + std::to_string(event["ports"].size()));
    } else {
      // The location is told along with the name, since the same number can go from one device to
      // another between two reads.
      events.push_back(event["event"].get<std::string>() + " " +
                       event["port"]["port"].get<std::string>() + " " +
                       event["port"]["location"].get<std::string>());
    }
  }
  return events;
}

TEST(Watch, TellsEachPortThatComesOrGoesUntilInterrupted) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> first;
    // One change for one wake: the number of entries here is the number of times the watch wakes
    // before it is interrupted.
    std::vector<std::function<void(ChangingMap&)>> changes;
    std::vector<std::string> events;
    std::string err;
  };
  using Values = std::vector<std::pair<std::string, std::string>>;
  const Case cases[] = {
      {"a port added, then removed",
       {{"/dev/ttyS0", "COM1"}},
       {[](ChangingMap& m) {
          m.values.push_back({"/dev/ttyUSB0", "COM33"});
        },
        [](ChangingMap& m) { m.values.pop_back(); }},
       {"listed 1", "added COM33 /dev/ttyUSB0", "removed COM33 /dev/ttyUSB0"},
       ""},
      {"a port that comes back under its number is told again",
       {{"/dev/ttyUSB0", "COM33"}},
       {[](ChangingMap& m) { m.values.clear(); },
        [](ChangingMap& m) {
          m.values = Values{{"/dev/ttyUSB0", "COM33"}};
        }},
       {"listed 1", "removed COM33 /dev/ttyUSB0", "added COM33 /dev/ttyUSB0"},
       ""},
      {"a renumbered port goes under the old number and comes under the new",
       {{"/dev/ttymxc0", "COM225"}},
       {[](ChangingMap& m) {
         // One wake, three events: neither the same location nor the same number alone makes it
         // the same port. The map gives COM226 first, yet the additions are expected with COM225
         // ahead of it.
         m.values = Values{{"/dev/ttymxc0", "COM226"}, {"/dev/abc0", "COM225"}};
       }},
       {"listed 1", "removed COM225 /dev/ttymxc0", "added COM225 /dev/abc0",
        "added COM226 /dev/ttymxc0"},
       ""},
      {"a burst that a wake gathers is read once",
       {},
       {[](ChangingMap& m) {
          // Both ports come within one step, so a single read has to tell both. The second step
          // changes nothing and must add no event.
          m.values.push_back({"/dev/ttyACM0", "COM65"});
          m.values.push_back({"/dev/ttyACM1", "COM66"});
        },
        [](ChangingMap&) {}},
       {"listed 0", "added COM65 /dev/ttyACM0", "added COM66 /dev/ttyACM1"},
       ""},
      {"a map that cannot be read is said once, and the watch goes on",
       {{"/dev/ttyS0", "COM1"}},
       {[](ChangingMap& m) { m.opens = false; }, [](ChangingMap&) {},
        [](ChangingMap& m) { m.readFails = true, m.opens = true; },
        [](ChangingMap& m) {
          // The map becomes readable and gains a port in the same wake. COM33 alone may be told:
          // the new read is compared with the last good listing, so COM1 is neither removed by the
          // failed reads nor added again after them.
          m.readFails = false;
          m.values.push_back({"/dev/ttyUSB0", "COM33"});
        }},
       {"listed 1", "added COM33 /dev/ttyUSB0"},
       // Once while it lasts, however it fails.
       "quillmere-cli: the device map cannot be read; still watching\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChangingMap map;
    map.values = c.first;
    std::vector<ScriptedSignal::Step> steps;
    // The change is copied into the step, while the map is held by reference so that the step
    // works on the one the run reads. The wake is left at its default, kChanged.
    for (const auto& change : c.changes) steps.push_back({[&map, change] { change(map); }});
    const Ran ran = RunWith({"--watch", "--json"}, map, steps);
    // This holds for the unreadable map as well: a failure during the watch is told on the error
    // stream and leaves the exit status at 0.
    EXPECT_EQ(ran.code, 0) << "an interrupted watch has done what it was asked";
    EXPECT_EQ(Events(ran.out), c.events);
    EXPECT_EQ(ran.err, c.err);
  }
}

// A line that tells a port came or went lines up with the listing above it:
// its location under "Physical Location", its description where --long has
// the "Description" column (after "In Use", which a watch leaves empty).
TEST(Watch, LinesOfPortsThatComeOrGoLineUpWithTheListing) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  // The columns start at cells 0, 10, 29 and 37. "+ COM33" takes 7 cells and 3 blanks bring it to
  // 10; "/dev/ttyUSB0" ends at 22 and 15 blanks bring the description to 37, whether or not the
  // header names that column.
  const Case cases[] = {
      {{"--watch"},
       "COM Port  Physical Location  In Use\n"
       "COM1      /dev/ttyS0\n"
       "1 COM Ports\n"
       "+ COM33   /dev/ttyUSB0               FT232R USB UART\n"
       "- COM33   /dev/ttyUSB0\n"},
      {{"--watch", "--long"},
       "COM Port  Physical Location  In Use  Description\n"
       "COM1      /dev/ttyS0\n"
       "1 COM Ports\n"
       "+ COM33   /dev/ttyUSB0               FT232R USB UART\n"
       "- COM33   /dev/ttyUSB0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    ChangingMap map;
    map.values = {{"/dev/ttyS0", "COM1"}};
    const Ran ran = RunWith(c.arguments, map,
                            {{[&] {
                               map.values.push_back({"/dev/ttyUSB0", "COM33"});
                             }},
                             {[&] { map.values.pop_back(); }}},
                            MemoryDetails({{"/dev/ttyUSB0", testing_support::FtdiAdapter()}}));
    EXPECT_EQ(Untimed(ran.out), c.out);
    std::istringstream lines(Untimed(ran.out));
    std::string header, row, count, added, removed;
    // The listing is known to have one row, so its three lines are the header, the row and the
    // count, and the next two are the events. Another port in the first map would shift them all.
    std::getline(lines, header), std::getline(lines, row), std::getline(lines, count);
    std::getline(lines, added), std::getline(lines, removed);
    EXPECT_EQ(added.find("/dev/ttyUSB0"), header.find("Physical Location"));
    EXPECT_EQ(removed.find("/dev/ttyUSB0"), header.find("Physical Location"));
    // Without --long the header has no such column and there is nothing to compare with; the check
    // against "In Use" below still applies then.
    if (const auto description = header.find("Description"); description != std::string::npos) {
      EXPECT_EQ(added.find("FT232R"), description);
    }
    EXPECT_GT(added.find("FT232R"), header.find("In Use") + std::string("In Use").size())
        << "not under \"In Use\"";
  }
}

// A listing whose locations are wider than the header sets the columns the
// lines follow.
TEST(Watch, LinesFollowAListingWiderThanItsHeaders) {
  ChangingMap map;
  // This location is 29 characters long against 17 for "Physical Location", so "In Use" moves to
  // 10 + 29 + 2 = 41 and the description to 49. The shorter location that comes later must be
  // padded to the same place.
  map.values = {{"/dev/serial-with-a-long-name0", "COM225"}};
  const Ran ran = RunWith({"--watch", "--long"}, map, {{[&] {
                            map.values.push_back({"/dev/ttyUSB0", "COM33"});
                          }}},
                          MemoryDetails({{"/dev/ttyUSB0", testing_support::FtdiAdapter()}}));
  EXPECT_EQ(Untimed(ran.out),
            "COM Port  Physical Location              In Use  Description\n"
            "COM225    /dev/serial-with-a-long-name0\n"
            "1 COM Ports\n"
            "+ COM33   /dev/ttyUSB0                           FT232R USB UART\n");
}

// The lines of ports that come or go start their cells where the listing's
// columns start as a terminal shows them: the listing's wide name and long
// wide location set the columns, and the accented name that comes takes the
// cells it shows in, not its bytes.
TEST(Watch, LinesLineUpWithTheListingByTheCellsTheirTextTakes) {
  survey::PortDetails chinese = testing_support::FtdiAdapter();
  chinese.usb->product = "USB \u4e32\u53e3";
  ChangingMap map;
  map.values = {{"\\Device\\\u4e32\u53e3\u4e32\u53e3\u4e32\u53e30", "\uff23\uff2f\uff2d8"}};
  const Ran ran = RunWith({"--watch", "--long"}, map,
                          {{[&] {
                             // The location ends in an "e" followed by a combining accent, which
                             // takes no cell of its own: 9 cells, 11 bytes. The name takes 4 cells
                             // and 5 bytes. Padding by bytes would put the next columns too far
                             // left.
                             map.values.push_back({"/dev/ttye\u0301", "\u00c7OM7"});
                           }},
                           {[&] { map.values.pop_back(); }}},
                          MemoryDetails({{"/dev/ttye\u0301", chinese}}));
  std::istringstream lines(Untimed(ran.out));
  std::string header, row, count, added, removed;
  std::getline(lines, header), std::getline(lines, row), std::getline(lines, count);
  std::getline(lines, added), std::getline(lines, removed);
  const std::vector<std::size_t> columns = testing_support::CellStarts(
      header, {"COM Port", "Physical Location", "In Use", "Description"});
  // Stops here unless the third line is the count, since otherwise the lines below would not be
  // the ones their variables are named for.
  ASSERT_EQ(count, "1 COM Ports") << ran.out;
  EXPECT_EQ(testing_support::CellStarts(
                row, {"\uff23\uff2f\uff2d8", "\\Device\\\u4e32\u53e3\u4e32\u53e3\u4e32\u53e30"}),
            (std::vector<std::size_t>{columns[0], columns[1]}))
      << row;
  // The mark takes two of the port column's cells.
  EXPECT_EQ(
      testing_support::CellStarts(added, {"+ \u00c7OM7", "/dev/ttye\u0301", "USB \u4e32\u53e3"}),
      (std::vector<std::size_t>{columns[0], columns[1], columns[3]}))
      << added;
  EXPECT_EQ(testing_support::CellStarts(removed, {"- \u00c7OM7", "/dev/ttye\u0301"}),
            (std::vector<std::size_t>{columns[0], columns[1]}))
      << removed;
}

// Details that come after the port (udev's by-id link, a product string read
// later) are told as a change of the port that stayed: "~" in the table,
// "changed" in JSON, with what it tells of itself now. Details as they were
// tell nothing.
TEST(Watch, TellsAListedPortWhoseDetailsChange) {
  survey::PortDetails early;
  early.driver = "ftdi_sio";
  const survey::PortDetails later = testing_support::FtdiAdapter();
  struct Case {
    std::vector<std::string> arguments;
    std::string out;  // the table, its times taken off; JSON's events
  };
  const Case cases[] = {
      {{"--watch"},
       "COM Port  Physical Location  In Use\n"
       "COM33     /dev/ttyUSB0\n"
       "1 COM Ports\n"
       "~ COM33   /dev/ttyUSB0               FT232R USB UART\n"},
      {{"--watch", "--json"}, "listed 1\nchanged COM33 /dev/ttyUSB0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    ChangingMap map;
    map.values = {{"/dev/ttyUSB0", "COM33"}};
    // Kept by the test itself instead of being given to RunWith: the run holds a pointer to this
    // object, so assigning to it in a step changes what the next look reads.
    MemoryDetails details({{"/dev/ttyUSB0", early}});
    NoProbe probe;
    cli::StringOutput out, err;
    // The first and last steps change nothing. Reading the same details again, before the change
    // as well as after it, must give no event.
    auto signal = std::make_unique<ScriptedSignal>(
        std::vector<ScriptedSignal::Step>{{[] {}},  // nothing new
                                          {[&] {
                                            details = MemoryDetails({{"/dev/ttyUSB0", later}});
                                          }},
                                          {[] {}}});
    const int code = testing_support::RunOverMap(c.arguments, map, probe, &details, out, err,
                                                 [&signal] { return std::move(signal); });
    EXPECT_EQ(code, 0);
    // A single argument is the plain --watch, whose output is a table; the other case goes on to
    // the JSON checks.
    if (c.arguments.size() == 1) {
      EXPECT_EQ(Untimed(out.Text()), c.out);
      continue;
    }
    std::string events;
    for (const std::string& event : Events(out.Text())) events += event + "\n";
    EXPECT_EQ(events, c.out);
    // Skips the "listed" line and parses the rest as one document, which works because exactly one
    // event follows it.
    const auto changed = nlohmann::json::parse(out.Text().substr(out.Text().find('\n') + 1));
    EXPECT_EQ(changed["port"]["device"]["by_id"][0],
              "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  }
}

// Every event of a watch carries when it was seen: RFC 3339 in the local
// time with its offset, the same moment as the table's clock would show.
TEST(Watch, EveryEventCarriesItsTime) {
  ChangingMap map;
  map.values = {{"/dev/ttyS0", "COM1"}};
  // The events give whole seconds, as this clock does, so both bounds are inclusive: a run within
  // one second has the same value at both ends.
  const std::time_t before = std::time(nullptr);
  const Ran ran = RunWith({"--watch", "--json"}, map,
                          {{[&] {
                             map.values.push_back({"/dev/ttyUSB0", "COM33"});
                           }},
                           {[&] { map.values.pop_back(); }}});
  const std::time_t after = std::time(nullptr);
  static const std::regex kRfc3339(
      "(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})([+-])(\\d{2}):(\\d{2})");
  std::istringstream lines(ran.out);
  int events = 0;
  for (std::string line; std::getline(lines, line); ++events) {
    const auto event = nlohmann::json::parse(line);
    ASSERT_TRUE(event.contains("time")) << line;
    const std::string time = event["time"];
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(time, parts, kRfc3339)) << time;
    // Back to a moment: the fields as UTC, less the offset.
    std::tm fields{};
    fields.tm_year = std::stoi(parts[1]) - 1900;
    fields.tm_mon = std::stoi(parts[2]) - 1;
    fields.tm_mday = std::stoi(parts[3]);
    fields.tm_hour = std::stoi(parts[4]);
    fields.tm_min = std::stoi(parts[5]);
    fields.tm_sec = std::stoi(parts[6]);
    // The offset is what local time is ahead of UTC, hence taken off below: 14:00:00+02:00 has
    // 7200 s and is 12:00 UTC. The sign applies to the minutes too.
    const long offset =
        (parts[7] == "-" ? -1 : 1) * (std::stol(parts[8]) * 3600 + std::stol(parts[9]) * 60);
    // The days since 1970 of a proleptic Gregorian date, as timegm counts them.
    const auto daysFromCivil = [](int y, unsigned m, unsigned d) {
      // January and February count as the last months of the year before, which puts a leap day at
      // the very end of the counted year.
      y -= m <= 2;
      const int era = (y >= 0 ? y : y - 399) / 400;
      const unsigned yoe = static_cast<unsigned>(y - era * 400);
      // Months count from March as 0, and the formula gives the days before each: April is (153 *
      // 1 + 2) / 5 = 31. Adding -3 to an unsigned month wraps round and still ends at the right
      // small number.
      const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
      const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
      // An era is 400 years or 146097 days. For 1970-01-01 the year becomes 1969, era 4, yoe 369,
      // doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
      return static_cast<long>(era) * 146097 + static_cast<long>(doe) - 719468;
    };
    const long moment =
        daysFromCivil(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday) * 86400 +
        fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec - offset;
    EXPECT_GE(moment, static_cast<long>(before)) << time;
    EXPECT_LE(moment, static_cast<long>(after)) << time;
  }
  // The listing, the port that came and the port that went. Without this count, a run that printed
  // nothing would pass the loop unchecked.
  EXPECT_EQ(events, 3) << ran.out;
}

TEST(Match, KeepsThePortsWhoseIdentityContainsTheText) {
  // A copy of the adapter with just the fields below replaced, so it keeps the adapter's product
  // text. "FT232R" must nevertheless find COM33 alone: the text is looked for in the by-id name,
  // not in the product.
  survey::PortDetails other = testing_support::FtdiAdapter();
  other.usb->vendorId = "2341";
  other.usb->productId = "0043";
  other.usb->serialNumber = "75033303031351";
  other.byId = {"/dev/serial/by-id/usb-Arduino_Uno_75033303031351-if00"};
  other.byPath = {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0"};
  other.driver = "cdc_acm";
  struct Case {
    const char* text;
    std::vector<std::string> ports;
  };
  const Case cases[] = {
      {"0403:6001", {"COM33"}},
      {"0403:", {"COM33"}},
      {"2341:0043", {"COM34"}},
      {"a50285bi", {"COM33"}},  // any case
      {"arduino", {"COM34"}},
      {"ttyS0", {"COM1"}},
      {"/dev/tty", {"COM1", "COM33", "COM34"}},
      {":6001", {"COM33"}},
      {"FT232R", {"COM33"}},  // in its by-id name
      {"CP2102", {}},
      // The port's own name, in any case, but only whole: COM3 is neither
      // COM33 nor COM34.
      {"COM33", {"COM33"}},
      {"com34", {"COM34"}},
      {"COM3", {}},
      {"usb-0:3", {"COM34"}},
      {"pci-0000:00:14.0", {"COM33", "COM34"}},  // by-path
      {"cdc_acm", {"COM34"}},
      {"FTDI_SIO", {"COM33"}},  // the driver
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ChangingMap map;
    map.values = {{"/dev/ttyS0", "COM1"}, {"/dev/ttyUSB0", "COM33"}, {"/dev/ttyUSB1", "COM34"}};
    const Ran ran = RunWith(
        {"--json", "--match", c.text}, map, {},
        MemoryDetails({{"/dev/ttyUSB0", testing_support::FtdiAdapter()}, {"/dev/ttyUSB1", other}}));
    if (c.ports.empty()) {
      EXPECT_EQ(ran.code, cli::kNoMatch);
      EXPECT_EQ(ran.out, "") << "no match prints nothing";
      EXPECT_EQ(ran.err, std::string("quillmere-cli: no listed port matches '") + c.text + "'\n");
      continue;
    }
    EXPECT_EQ(ran.code, 0) << ran.out << ran.err;
    // With a failed run there may be no JSON to parse, and the exception would end the test before
    // the remaining cases.
    if (ran.code != 0) continue;
    const auto listing = nlohmann::json::parse(ran.out);
    std::vector<std::string> ports;
    for (const auto& port : listing["ports"]) ports.push_back(port["port"]);
    EXPECT_EQ(ports, c.ports);
    // The label counts what the system lists, as the window's does.
    EXPECT_EQ(listing["label"], "3 COM Ports");
    EXPECT_EQ(listing["count"], 3);
    EXPECT_EQ(listing["matched"], c.ports.size());
  }
}

TEST(Match, TheTableSaysHowManyItListsAndHowManyMatched) {
  ChangingMap map;
  map.values = {{"/dev/ttyS0", "COM1"}, {"/dev/ttyUSB0", "COM33"}};
  const Ran ran = RunWith({"--match", "ttyUSB"}, map, {}, MemoryDetails());
  EXPECT_EQ(ran.out,
            "COM Port  Physical Location  In Use\n"
            "COM33     /dev/ttyUSB0\n"
            "2 COM Ports, 1 matched\n");
  const Ran all = RunWith({"--json"}, map, {}, MemoryDetails());
  // The key is left out when no --match is given, so a reader can tell "nothing asked for" from a
  // count of 0.
  EXPECT_FALSE(nlohmann::json::parse(all.out).contains("matched")) << "nothing was matched";
}

TEST(Wait, EndsWhenAMatchingPortIsThereOrGivesUp) {
  const auto adapter = MemoryDetails({{"/dev/ttyUSB0", testing_support::FtdiAdapter()}});
  {
    SCOPED_TRACE("there already");
    ChangingMap map;
    map.values = {{"/dev/ttyUSB0", "COM33"}};
    // The script is empty, so the first wait would be an interruption: the port has to be found by
    // the look that comes before any waiting.
    const Ran ran = RunWith({"--wait", "--match", "0403:6001"}, map, {}, adapter);
    EXPECT_EQ(ran.code, 0);
    EXPECT_EQ(
        ran.out,
        "COM Port  Physical Location  In Use\nCOM33     /dev/ttyUSB0\n1 COM Ports, 1 matched\n");
  }
  {
    SCOPED_TRACE("comes after another port");
    ChangingMap map;
    const Ran ran = RunWith({"--wait", "--match=0403:6001", "--json"}, map,
                            {{[&] {
                               // A wake that brings a port which does not match must not end the
                               // wait.
                               map.values = {{"/dev/ttyS0", "COM1"}};
                             }},
                             {[&] {
                               map.values.push_back({"/dev/ttyUSB0", "COM33"});
                             }}},
                            adapter);
    EXPECT_EQ(ran.code, 0);
    // The whole output parses as one document, so nothing was printed for the earlier looks, and
    // the first port in it is the one that matched, not COM1.
    EXPECT_EQ(nlohmann::json::parse(ran.out)["ports"][0]["port"], "COM33");
  }
  // A wait for a port that never comes, with the --timeout given: its exit
  // status, what it printed, and the timeouts its waits were given.
  struct GaveUp {
    int code;
    std::string out;
    std::string err;
    ScriptedSignal::Timeouts timeouts;
  };
  // Does what RunWith does but also hands the signal a place to record its timeouts. That place is
  // in the result, which is made before the run and returned after it, so the pointer stays good
  // throughout.
  const auto waitInVain = [&](const char* timeout, std::vector<ScriptedSignal::Step> steps) {
    ChangingMap map;
    NoProbe probe;
    MemoryDetails details = adapter;
    cli::StringOutput out, err;
    GaveUp result;
    result.code = testing_support::RunOverMap(
        {"--wait", "--match", "0403:", "--timeout", timeout}, map, probe, &details, out, err,
        [&] { return std::make_unique<ScriptedSignal>(std::move(steps), &result.timeouts); });
    result.out = out.Text();
    result.err = err.Text();
    return result;
  };
  {
    SCOPED_TRACE("never comes");
    const GaveUp gaveUp = waitInVain("0.25", {{nullptr, survey::ChangeSignal::Wake::kTimedOut}});
    EXPECT_EQ(gaveUp.code, cli::kNoMatch);
    EXPECT_EQ(gaveUp.out, "");
    EXPECT_EQ(gaveUp.err, "quillmere-cli: no listed port matches '0403:'; gave up waiting\n");
    ASSERT_FALSE(gaveUp.timeouts.empty());
    ASSERT_TRUE(gaveUp.timeouts[0].has_value()) << "the wait is bounded by the timeout";
    // 0.25 s is 250 ms. It may be less, because the time already spent since the start can be
    // taken off.
    EXPECT_LE(gaveUp.timeouts[0]->count(), 250);
  }
  {
    SCOPED_TRACE("the longest timeout");
    // No steps, so the first wait is interrupted. A wait ended that way has found no port either
    // and gives the same exit status as one that ran out of time.
    const GaveUp gaveUp = waitInVain("1000000", {});
    EXPECT_EQ(gaveUp.code, cli::kNoMatch);
    ASSERT_EQ(gaveUp.timeouts.size(), 1u);
    ASSERT_TRUE(gaveUp.timeouts[0].has_value());
    // Counted whole, neither wrapped nor cut short: a million seconds less
    // what the first listing took.
    EXPECT_GT(gaveUp.timeouts[0]->count(), 999'990'000);
    EXPECT_LE(gaveUp.timeouts[0]->count(), 1'000'000'000);
  }
}

TEST(Watch, WhatCannotBeAskedTogetherIsAUsageError) {
  // --watch excludes --find and --wait, --wait needs --match and excludes --find, and --timeout
  // needs --wait. A timeout is plain decimal digits with at most one point: no sign, exponent,
  // blank or lone point.
  const std::vector<std::string> bad[] = {
      {"--watch", "--find"},
      {"--watch", "--find", "--passive"},
      {"--wait"},
      {"--wait", "--find", "--match", "x"},
      {"--timeout", "3", "--match", "x"},
      {"--wait", "--match", "x", "--timeout", "soon"},
      {"--wait", "--match", "x", "--timeout", "-1"},
      {"--wait", "--match", "x", "--timeout", "1e3"},
      {"--wait", "--match", "x", "--timeout", "1.2.3"},
      {"--wait", "--match", "x", "--timeout", "."},
      {"--wait", "--match", "x", "--timeout", " 2"},
      {"--match"},
      {"--watch", "--wait", "--match", "x"},
  };
  for (const auto& arguments : bad) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    ChangingMap map;
    const Ran ran = RunWith(arguments, map, {});
    EXPECT_EQ(ran.code, cli::kUsageError);
    EXPECT_EQ(ran.out, "");
    EXPECT_NE(ran.err.find("usage: quillmere-cli"), std::string::npos);
  }
}

TEST(Changes, AreThePortsGoneThenThePortsCome) {
  const auto port = [](int number, const char* location) {
    return cli::Listed{{number, "COM" + std::to_string(number), location, {}}, {}, {}};
  };
  const auto events = cli::Changes({port(1, "/dev/ttyS0"), port(33, "/dev/ttyUSB0")},
                                   {port(33, "/dev/ttyUSB0"), port(34, "/dev/ttyUSB1")});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, cli::PortEvent::Kind::kRemoved);
  EXPECT_EQ(events[0].port.record.number, 1);
  EXPECT_EQ(events[1].kind, cli::PortEvent::Kind::kAdded);
  EXPECT_EQ(events[1].port.record.number, 34);
  EXPECT_TRUE(cli::Changes({port(1, "/dev/ttyS0")}, {port(1, "/dev/ttyS0")}).empty());

  // The same port telling more of itself comes after those that came.
  cli::Listed described = port(33, "/dev/ttyUSB0");
  // Number and location stay the same and the details alone differ, which makes it a change of the
  // same port and not a removal with an addition.
  described.details = testing_support::FtdiAdapter();
  const auto told = cli::Changes({port(1, "/dev/ttyS0"), port(33, "/dev/ttyUSB0")},
                                 {described, port(34, "/dev/ttyUSB1")});
  // COM1 gone, COM34 come, COM33 changed: the kind of event decides the order before the number
  // does.
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[1].kind, cli::PortEvent::Kind::kAdded);
  EXPECT_EQ(told[2].kind, cli::PortEvent::Kind::kChanged);
  EXPECT_EQ(told[2].port.details, testing_support::FtdiAdapter()) << "what it tells now";
}

}  // namespace
