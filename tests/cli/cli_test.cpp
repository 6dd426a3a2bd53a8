/*
 * Runs the command line in process against an in-memory device map and scripted probes, then
 * compares exit codes, standard output and diagnostics with literal text or parsed JSON.
 * Arguments, map, probe and optional port details go through testing_support::RunOverMap, which
 * writes to two cli::StringOutput objects and returns the exit code. RunCli and
 * DetailedMachine::Run pack those results into an Outcome, while tests that need the doubles
 * afterwards call RunOverMap themselves and read the counters and flags left on them. Since ports
 * may be tried on several threads, a double must be configured before the run starts, and a call
 * still held back at its end must be let go before the double is destroyed.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cell_starts.h"
#include "cli_over_map.h"
#include "memory_details.h"
#include "memory_device_map.h"
#include "scripted_calls.h"
#include "survey/freeing.h"

namespace {

using survey::HoldKind;
using survey::PortHolder;
using testing_support::MapValue;
using testing_support::MemoryDetails;
using testing_support::MemoryDeviceMap;
using testing_support::ValueKind;

// A probe for which one named port is busy and the others are free. The public fields work in two
// directions: a test sets reason, group and view before the run, and reads probes and passive
// after it.
class BusyWhenNamed final : public survey::PortProbe {
 public:
  // Passing a name that no port in the map has makes every port free, which suits tests that care
  // only about the listing.
  explicit BusyWhenNamed(std::string busy, std::vector<PortHolder> holders = {},
                         bool canBePassive = true)
      : busy_(std::move(busy)), holders_(std::move(holders)), canBePassive_(canBePassive) {}
  // The port list is ignored: what the pass reports about itself is whatever the test stored in
  // view. A default view stands for a pass with nothing to report, which --json shows as complete.
  survey::PassView BeginPass(const std::vector<survey::PortRecord>&) override { return view; }
  // Compares the port's name, such as COM33, and not its location. It may run on several threads
  // at once, so the atomic counter is the only member it writes; anything else added here that
  // changes during a pass needs the same care.
  survey::PortAnswer Probe(const survey::PortRecord& record) override {
    const std::string& port = record.name;
    // Counted before the name is compared, so free ports count too: --find over TwoPorts leaves 2
    // here.
    ++probes;
    if (port != busy_) return {true, survey::BusyReason::kUnknown, {}, {}};
    return {false, reason, holders_, group};
  }
  // A refusal returns before the flag is stored, so passive stays false and a test can tell a
  // refused request from one that was carried out. Turning passive off succeeds even on a probe
  // that cannot be passive.
  bool SetPassive(bool passive) override {
    if (passive && !canBePassive_) return false;
    this->passive = passive;
    return true;
  }
  // A pass tries several ports at once, each on a thread of its own.
  std::atomic<int> probes = 0;
  bool passive = false;
  survey::BusyReason reason = survey::BusyReason::kHeld;  // of the busy port
  // Goes out with the busy port's answer; when it is not empty, --json gains a "group" field and a
  // denial names the group in --long.
  std::string group;
  survey::PassView view;

 private:
  std::string busy_;
  std::vector<PortHolder> holders_;
  bool canBePassive_;
};

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// Passes no details source, so the JSON ports have no device. The atomic counter makes
// BusyWhenNamed neither copyable nor movable, so a probe has to be constructed in the call itself;
// a test that wants to inspect its probe afterwards uses RunOverMap instead.
Outcome RunCli(std::vector<std::string> arguments, MemoryDeviceMap map,
               BusyWhenNamed probe = BusyWhenNamed("COM33")) {
  cli::StringOutput out, err;
  const int code = testing_support::RunOverMap(arguments, map, probe, nullptr, out, err);
  return {code, out.Text(), err.Text()};
}

// COM33 is stored before COM1 so that a listing in map order would show. The third entry's name is
// not a numbered COM name: it gets no row and is not probed, yet it is counted, hence two rows
// above "3 COM Ports".
MemoryDeviceMap TwoPorts() {
  return MemoryDeviceMap(
      {{"/dev/ttyUSB0", "COM33"}, {"/dev/ttyS0", "COM1"}, {"/dev/ttymxc0", "ttymxc0"}});
}

TEST(Cli, ListsPortsInNumberOrderUnderTheHeadersThenTheCount) {
  const Outcome listed = RunCli({}, TwoPorts());
  EXPECT_EQ(listed.code, 0);
  // Empty cells at the end of a row leave no trailing blanks, so without --find a row ends right
  // after its location.
  EXPECT_EQ(listed.out,
            "COM Port  Physical Location  In Use\n"
            "COM1      /dev/ttyS0\n"
            "COM33     /dev/ttyUSB0\n"
            "3 COM Ports\n");
  EXPECT_EQ(listed.err, "");

  const Outcome found = RunCli({"--find"}, TwoPorts());
  EXPECT_EQ(found.out,
            "COM Port  Physical Location  In Use\n"
            "COM1      /dev/ttyS0         is free\n"
            "COM33     /dev/ttyUSB0       in used\n"
            "3 COM Ports\n");
}

// The first comparison covers the whole document, so it also fails on a field that should not be
// there, such as "pass" when nothing was tried. Key order plays no part, because nlohmann::json
// keeps its objects sorted by key.
TEST(Cli, JsonCarriesTheSameSurvey) {
  const auto listed = nlohmann::json::parse(RunCli({"--json"}, TwoPorts()).out);
  EXPECT_EQ(listed, nlohmann::json::parse(R"({"label": "3 COM Ports", "count": 3, "ports": [
      {"number": 1, "port": "COM1", "location": "/dev/ttyS0", "status": ""},
      {"number": 33, "port": "COM33", "location": "/dev/ttyUSB0", "status": ""}]})"));

  const auto found = nlohmann::json::parse(RunCli({"--json", "--find"}, TwoPorts()).out);
  EXPECT_EQ(found["ports"][0]["status"], "is free");
  EXPECT_EQ(found["ports"][1]["status"], "in used");
  EXPECT_EQ(found["pass"], nlohmann::json::parse(R"({"complete": true})"));
}

// A script asks whether a port is free without knowing the table's words.
TEST(Cli, JsonTellsBesideTheStatusWhetherFindFoundThePortFree) {
  const std::string found = RunCli({"--json", "--find"}, TwoPorts()).out;
  // ordered_json keeps the keys in the order they were printed. The plain json type would sort
  // them and put "free" ahead of "status" whatever the output was.
  const auto ports = nlohmann::ordered_json::parse(found)["ports"];
  const bool expected[] = {true, false};
  // An assertion that stops the test, because the loop indexes expected, which has two entries:
  // COM1 is free and COM33, busy by default in RunCli, is not.
  ASSERT_EQ(ports.size(), 2u) << found;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : ports[i].items()) keys.push_back(key);
    const auto status = std::find(keys.begin(), keys.end(), "status");
    // Has to come before the next check: if the key were missing, status would be the end
    // iterator, and stepping past it is undefined.
    ASSERT_NE(status, keys.end()) << found;
    ASSERT_NE(status + 1, keys.end()) << "nothing follows the status: " << found;
    EXPECT_EQ(status[1], "free") << "beside the status: " << found;
    // The null default makes a missing field fail the comparison as a value, since null equals
    // neither true nor false.
    EXPECT_EQ(ports[i].value("free", nlohmann::ordered_json()), expected[i]) << found;
  }
  const auto listed = nlohmann::json::parse(RunCli({"--json"}, TwoPorts()).out);
  EXPECT_FALSE(listed["ports"][0].contains("free")) << "nothing was tried";
}

// Calls RunOverMap directly because RunCli would destroy the probe, and its counter, before the
// test could look at it.
TEST(Cli, ProbesNothingWithoutFind) {
  BusyWhenNamed probe("");
  MemoryDeviceMap map = TwoPorts();
  cli::StringOutput out, err;
  testing_support::RunOverMap({"--json"}, map, probe, nullptr, out, err);
  EXPECT_EQ(probe.probes.load(), 0);
}

// The table keeps its header, and a row of dashes stands where the count would be; the JSON label
// carries the same dashes. Diagnostics go to the error output, so a script reading only JSON gets
// the cause from the "error" object, which a successful listing does not have.
TEST(Cli, AnUnopenableMapExitsOneWithTheNoticeAndWhatCouldNotBeRead) {
  const Outcome outcome = RunCli({"--find"}, MemoryDeviceMap({}, /*opens=*/false));
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(outcome.err,
            "Open NG!!\n"
            "quillmere-cli: cannot read the memory map: it will not open\n");
  EXPECT_EQ(outcome.out, "COM Port  Physical Location  In Use\n--------------\n");

  const auto json = nlohmann::json::parse(RunCli({"--json"}, MemoryDeviceMap({}, false)).out);
  EXPECT_EQ(json["label"], "--------------");
  EXPECT_TRUE(json["ports"].empty());
  // Why, for a script that keeps only standard output.
  EXPECT_EQ(json.value("error", nlohmann::json()),
            nlohmann::json::parse(
                R"({"kind": "listing", "detail": "the memory map: it will not open"})"));
  const auto listed = nlohmann::json::parse(RunCli({"--json"}, TwoPorts()).out);
  EXPECT_FALSE(listed.contains("error")) << listed;
}

// One entry that is not text fails the whole run, although COM1 is stored before it and can be
// read. Nothing is printed, so a script cannot take a partial listing for a full one, and the
// message names the entry by its value name.
TEST(Cli, AReadErrorExitsTwoWithItsMessageAndNoListing) {
  const Outcome outcome =
      RunCli({}, MemoryDeviceMap({{"COM1", "COM1"}, {"Odd", "", ValueKind::kNotText}}));
  EXPECT_EQ(outcome.code, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "quillmere-cli: Invalid data type for 'Odd'\n");
}

TEST(Cli, UsageErrorsExit64AndHelpExitsZero) {
  // An unknown long option, a stray positional argument and a short option, each of which is
  // refused before any report is written.
  for (const std::string bad : {"--frob", "COM1", "-f"}) {
    const Outcome outcome = RunCli({bad}, TwoPorts());
    EXPECT_EQ(outcome.code, 64) << bad;
    EXPECT_NE(outcome.err.find("usage: quillmere-cli"), std::string::npos);
    EXPECT_EQ(outcome.out, "");
  }
  // Help that was asked for goes to standard output with status 0, whereas the usage text after a
  // mistake goes to the error output.
  const Outcome help = RunCli({"--help"}, TwoPorts());
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--find"), std::string::npos);
}

// The byte 0xff cannot occur in UTF-8. By default nlohmann's dump throws on such a string and its
// parser rejects one, so the location has to be converted before it is written.
TEST(Cli, JsonSurvivesBytesThatAreNotUtf8) {
  const Outcome outcome = RunCli({"--json"}, MemoryDeviceMap({MapValue{"/dev/tty\xff", "COM2"}}));
  EXPECT_EQ(outcome.code, 0);
  nlohmann::json parsed;
  EXPECT_NO_THROW(parsed = nlohmann::json::parse(outcome.out));
}

// Bytes that are not UTF-8 are carried both ways: the text a reader that
// knows nothing of them takes, each such byte U+FFFD, and beside it, as
// "<name>_hex", the bytes as the system has them. "a\x9b" and "a\xff" read
// alike as text and apart by their bytes; UTF-8 has no _hex.
TEST(Cli, JsonCarriesBytesThatAreNotUtf8SoThatNoneIsLost) {
  // Two locations that differ only in an invalid last byte, and a third whose accented letter is
  // proper UTF-8 and must pass through untouched.
  MemoryDeviceMap map(
      {MapValue{"/dev/a\x9b", "COM1"}, {"/dev/a\xff", "COM2"}, {"/dev/caf\u00e9", "COM3"}});
  survey::PortDetails odd;
  odd.driver = "drv\xc3";
  odd.byId = {"/dev/serial/by-id/ok", "/dev/serial/by-id/\xfe"};
  MemoryDetails details({{"/dev/a\x9b", odd}});
  // The literals are split after the escapes because a hex escape takes in every hex digit that
  // follows: written in one piece, the c of "com" and the a after \xe9 would become part of the
  // number.
  BusyWhenNamed probe("COM2", {{1234,
                                "mini\x80"
                                "com",
                                HoldKind::kOpen,
                                "b\xe9"
                                "a"}});
  cli::StringOutput out, err;
  ASSERT_EQ(testing_support::RunOverMap({"--json", "--find"}, map, probe, &details, out, err), 0);
  // Not const: a field that is missing reads as null, and fails as a value.
  auto ports = nlohmann::json::parse(out.Text())["ports"];
  ASSERT_EQ(ports.size(), 3u) << out.Text();
  EXPECT_EQ(ports[0]["location"], "/dev/a\ufffd");
  EXPECT_EQ(ports[1]["location"], "/dev/a\ufffd");
  // Two lower-case hex digits for each byte: 2f 64 65 76 2f 61 spells "/dev/a", and the last pair,
  // 9b or ff, is the byte that the text form turned into U+FFFD.
  EXPECT_EQ(ports[0]["location_hex"], "2f6465762f619b");
  EXPECT_EQ(ports[1]["location_hex"], "2f6465762f61ff");
  EXPECT_EQ(ports[0]["device"]["driver"], "drv\ufffd");
  EXPECT_EQ(ports[0]["device"]["driver_hex"], "647276c3");
  EXPECT_EQ(ports[0]["device"]["by_id"],
            nlohmann::json::array({"/dev/serial/by-id/ok", "/dev/serial/by-id/\ufffd"}));
  // One bad entry puts the whole list into hex, the valid first entry included, so the two arrays
  // have the same length and an index means the same link in both.
  EXPECT_EQ(ports[0]["device"]["by_id_hex"],
            nlohmann::json::array({"2f6465762f73657269616c2f62792d69642f6f6b",
                                   "2f6465762f73657269616c2f62792d69642ffe"}));
  EXPECT_EQ(ports[1]["holders"][0]["command"], "mini\ufffdcom");
  EXPECT_EQ(ports[1]["holders"][0]["command_hex"], "6d696e6980636f6d");
  EXPECT_EQ(ports[1]["holders"][0]["user_hex"], "62e961");
  EXPECT_EQ(ports[2]["location"], "/dev/caf\u00e9");
  for (const auto& port : ports) {
    EXPECT_FALSE(port.contains("port_hex")) << "the names are UTF-8";
  }
  EXPECT_FALSE(ports[2].contains("location_hex")) << "UTF-8 is carried as it is";
}

// COM1 a legacy UART, COM33 a USB adapter held three ways, COM34 a port the
// system tells nothing about.
struct DetailedMachine {
  // ttymxc0 is counted but not listed, so reports over this map have three rows and end in "4 COM
  // Ports".
  MemoryDeviceMap map{{{"/dev/ttyUSB0", "COM33"},
                       {"/dev/ttyS0", "COM1"},
                       {"/dev/ttyUSB1", "COM34"},
                       {"/dev/ttymxc0", "ttymxc0"}}};
  // Keyed by location, not by COM name. /dev/ttyUSB1 has no entry, which is how COM34 comes to
  // have neither a description nor a "device" object.
  MemoryDetails details{{{"/dev/ttyS0", {"serial8250", std::nullopt, {}, {}}},
                         {"/dev/ttyUSB0", testing_support::FtdiAdapter()}}};
  // Only the first holder has a process ID, a command and a user; the other two show that what is
  // not known is left out of both reports.
  BusyWhenNamed probe{"COM33",
                      {{1234, "minicom", HoldKind::kOpen, "alice"},
                       {std::nullopt, "", HoldKind::kExclusive},
                       {std::nullopt, "", HoldKind::kUnknown}}};

  // The doubles live as long as the machine, so their counters add up over several runs. Use a new
  // machine where a test needs counts that start from zero.
  Outcome Run(const std::vector<std::string>& arguments) {
    cli::StringOutput out, err;
    const int code = testing_support::RunOverMap(arguments, map, probe, &details, out, err);
    return {code, out.Text(), err.Text()};
  }
};

// What --long tells whoever runs the tests to do about a minicom of alice's.
std::string FreeingMinicom(int pid, const std::string& command = "minicom") {
  // The advice depends on who runs the tests. A privileged user, or alice herself, is given the
  // command that ends the process; anyone else gets, for 1234, "ask alice to quit minicom (1234)".
  const survey::Asker me = survey::ThisUser();
  if (me.privileged || me.user == "alice") return survey::EndProcessCommand(pid);
  return "ask alice to quit " + command + " (" + std::to_string(pid) + ")";
}

TEST(Cli, LongAddsTheDescriptionAndAfterFindTheHoldersWhilePlainStaysAsItWas) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  // Columns are as wide as their widest cell. Without --find the In Use column holds only its
  // six-character header; with it, "is free" needs seven, which moves Description one place to the
  // right. The Why column and the notes need both flags.
  const Case cases[] = {
      {{},
       "COM Port  Physical Location  In Use\n"
       "COM1      /dev/ttyS0\n"
       "COM33     /dev/ttyUSB0\n"
       "COM34     /dev/ttyUSB1\n"
       "4 COM Ports\n"},
      {{"--find"},
       "COM Port  Physical Location  In Use\n"
       "COM1      /dev/ttyS0         is free\n"
       "COM33     /dev/ttyUSB0       in used\n"
       "COM34     /dev/ttyUSB1       is free\n"
       "4 COM Ports\n"},
      {{"--long"},
       "COM Port  Physical Location  In Use  Description\n"
       "COM1      /dev/ttyS0                 serial8250\n"
       "COM33     /dev/ttyUSB0               FT232R USB UART\n"
       "COM34     /dev/ttyUSB1\n"
       "4 COM Ports\n"},
      {{"--long", "--find"},
       "COM Port  Physical Location  In Use   Description      Why\n"
       "COM1      /dev/ttyS0         is free  serial8250\n"
       "COM33     /dev/ttyUSB0       in used  FT232R USB UART  minicom (1234, open, user alice), "
       "exclusive, unknown holder\n"
       "COM34     /dev/ttyUSB1       is free\n"
       "4 COM Ports\n"
       "note: to free COM33: " +
           FreeingMinicom(1234) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    // A new machine for each case, so that no state of the doubles carries over to the next set of
    // arguments.
    DetailedMachine machine;
    const Outcome outcome = machine.Run(c.arguments);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, "");
  }
}

// A device that does not name its product is still known by its maker and
// USB ID, which say more than its driver does.
TEST(Cli, TheDescriptionFallsBackFromTheUsbProductToItsMakerAndUsbIdThenTheDriver) {
  // nameless is copied from productless after the product is cleared, so it lacks both product and
  // maker. With the maker known the row reads "FTDI 0403:6001"; without it the driver takes the
  // maker's place and the USB ID stays.
  survey::PortDetails productless = testing_support::FtdiAdapter();
  productless.usb->product.reset();
  survey::PortDetails nameless = productless;
  nameless.usb->manufacturer.reset();
  MemoryDeviceMap map({MapValue{"/dev/ttyUSB0", "COM33"}, MapValue{"/dev/ttyUSB1", "COM34"}});
  MemoryDetails details({{"/dev/ttyUSB0", productless}, {"/dev/ttyUSB1", nameless}});
  BusyWhenNamed probe("");
  cli::StringOutput out, err;
  testing_support::RunOverMap({"--long"}, map, probe, &details, out, err);
  EXPECT_EQ(out.Text(),
            "COM Port  Physical Location  In Use  Description\n"
            "COM33     /dev/ttyUSB0               FTDI 0403:6001\n"
            "COM34     /dev/ttyUSB1               ftdi_sio 0403:6001\n"
            "2 COM Ports\n");
}

// Comparing whole documents also proves what is absent: COM34 has no "device" at all, and COM1's
// has no "usb". Interface 0 is a real value and is written, unlike an interface that is not known.
TEST(Cli, JsonCarriesEachPortsDeviceAndAfterFindItsHolders) {
  DetailedMachine listing;
  EXPECT_EQ(nlohmann::json::parse(listing.Run({"--json"}).out), nlohmann::json::parse(R"({
      "label": "4 COM Ports", "count": 4,
      "ports": [
        {"number": 1, "port": "COM1", "location": "/dev/ttyS0", "status": "",
         "device": {"driver": "serial8250"}},
        {"number": 33, "port": "COM33", "location": "/dev/ttyUSB0", "status": "",
         "device": {"driver": "ftdi_sio",
                    "usb": {"vid": "0403", "pid": "6001", "manufacturer": "FTDI",
                            "product": "FT232R USB UART", "serial": "A50285BI", "interface": 0},
                    "by_id": ["/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"],
                    "by_path": ["/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"]}},
        {"number": 34, "port": "COM34", "location": "/dev/ttyUSB1", "status": ""}]})"));

  DetailedMachine finding;
  const auto found = nlohmann::json::parse(finding.Run({"--json", "--find"}).out);
  // After --find a free port still has "holders", as an empty array, so a script can go through
  // the list without checking that the field exists.
  EXPECT_EQ(found["ports"][0]["holders"], nlohmann::json::array());
  EXPECT_FALSE(found["ports"][0].contains("reason")) << "a free port needs no reason";
  EXPECT_EQ(found["ports"][1]["status"], "in used");
  EXPECT_EQ(found["ports"][1]["reason"], "held");
  // Fields with no value are dropped, not written as null or as empty text, so a holder of which
  // only the manner is known has "how" alone.
  EXPECT_EQ(found["ports"][1]["holders"], nlohmann::json::parse(R"([
      {"pid": 1234, "command": "minicom", "how": "open", "user": "alice"},
      {"how": "exclusive"},
      {"how": "unknown holder"}])"));
  EXPECT_EQ(found["ports"][2]["holders"], nlohmann::json::array());
}

// Windows finds a port's device by the port's name, not by the value name.
class DetailsByPortName final : public survey::ListingDetails {
 public:
  explicit DetailsByPortName(std::map<std::string, survey::PortDetails> byName)
      : byName_(std::move(byName)) {}
  // A name that is not in the map gets default details, the same as a port of which nothing is
  // known.
  survey::PortDetails Of(const survey::PortRecord& port) override {
    const auto it = byName_.find(port.name);
    return it == byName_.end() ? survey::PortDetails() : it->second;
  }

 private:
  std::map<std::string, survey::PortDetails> byName_;
};

// Where a USB device names no product, its maker and USB ID come before the
// system's name, which for most is "USB Serial Device".
TEST(Cli, AWindowsPortsNameForItsDeviceDescribesItWhereNoProductDoes) {
  // No USB details are set here, so the friendly name is used for the description and comes before
  // the driver name "Serial".
  survey::PortDetails legacy;
  legacy.driver = "Serial";
  legacy.friendlyName = "Communications Port (COM1)";
  legacy.manufacturer = "(Standard port types)";
  survey::PortDetails cdc;
  cdc.driver = "usbser";
  cdc.friendlyName = "USB Serial Device (COM3)";
  // In order: vendor ID, product ID, maker, product, serial number and interface. The product is
  // left unset on purpose, so the description becomes maker and ID, "Microsoft 2341:0043", in
  // spite of the friendly name set above.
  cdc.usb = survey::UsbDetails{"2341", "0043", "Microsoft", std::nullopt, "7503", std::nullopt};
  MemoryDeviceMap map(
      {MapValue{"\\Device\\Serial0", "COM1"}, MapValue{"\\Device\\USBSER000", "COM3"}});
  DetailsByPortName details({{"COM1", legacy}, {"COM3", cdc}});
  BusyWhenNamed probe("");

  cli::StringOutput out, err;
  testing_support::RunOverMap({"--long"}, map, probe, &details, out, err);
  EXPECT_EQ(out.Text(),
            "COM Port  Physical Location  In Use  Description\n"
            "COM1      \\Device\\Serial0            Communications Port (COM1)\n"
            "COM3      \\Device\\USBSER000          Microsoft 2341:0043\n"
            "2 COM Ports\n");

  // JSON keeps the friendly name of both ports, even of COM3, whose table row does not show it.
  cli::StringOutput json;
  testing_support::RunOverMap({"--json"}, map, probe, &details, json, err);
  const auto ports = nlohmann::json::parse(json.Text())["ports"];
  // The raw string needs the j delimiter because the text itself contains a closing parenthesis
  // followed by a quote, which would end a plain R"( literal early.
  EXPECT_EQ(ports[0]["device"], nlohmann::json::parse(R"j({"driver": "Serial",
      "friendly_name": "Communications Port (COM1)", "manufacturer": "(Standard port types)"})j"));
  EXPECT_EQ(ports[1]["device"], nlohmann::json::parse(R"j({"driver": "usbser",
      "friendly_name": "USB Serial Device (COM3)",
      "usb": {"vid": "2341", "pid": "0043", "manufacturer": "Microsoft", "serial": "7503"}})j"));
}

TEST(Cli, PassiveIsPassedToTheProbeAndNeedsFindAndAProbeThatCanDoIt) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    bool probeCanBePassive;
    int code;
    const char* error;  // what the diagnostic must say, or nothing when there is none
    bool probedPassively;
  };
  // The flags appear in both orders, as --passive must not depend on coming after --find. The last
  // case is a correct command line that only the probe refuses, and it too ends with the usage
  // status 64.
  const Case cases[] = {
      {"find", {"--find"}, true, 0, nullptr, false},
      {"passive find", {"--find", "--passive"}, true, 0, nullptr, true},
      {"passive without find", {"--passive", "--json"}, true, 64, "--passive needs --find", false},
      {"passive on a system that cannot",
       {"--passive", "--find"},
       false,
       64,
       "--passive is not available on this system",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDeviceMap map = TwoPorts();
    MemoryDetails details;
    BusyWhenNamed probe("COM33", {}, c.probeCanBePassive);
    cli::StringOutput out, err;
    EXPECT_EQ(testing_support::RunOverMap(c.arguments, map, probe, &details, out, err), c.code);
    EXPECT_EQ(probe.passive, c.probedPassively);
    // The split also protects the search below: error is null in the cases that succeed, and find
    // must not be given a null pointer.
    if (c.code == 0) {
      EXPECT_EQ(err.Text(), "");
      // Two of the map's three entries, since the one without a COM number is not tried.
      EXPECT_EQ(probe.probes.load(), 2);
    } else {
      EXPECT_NE(err.Text().find(c.error), std::string::npos) << err.Text();
      EXPECT_EQ(out.Text(), "");
      // A refused command line must not have touched a port before it was refused.
      EXPECT_EQ(probe.probes.load(), 0);
    }
  }
}

// Why a port is in use, in --json as a word scripts match and in --long in
// words for people.
TEST(Cli, SaysWhyAPortIsInUse) {
  struct Case {
    survey::BusyReason reason;
    std::string group;
    const char* word;
    const char* why;
  };
  // Only a denial with a known group adds advice to its word. The same denial without a group
  // prints the bare word, and then JSON has no "group" field either.
  const Case cases[] = {
      {survey::BusyReason::kHeld, "", "held", "held"},
      {survey::BusyReason::kDenied, "dialout", "denied",
       "denied: only group dialout may open it (be added to it, then log in again)"},
      {survey::BusyReason::kDenied, "", "denied", "denied"},
      {survey::BusyReason::kGone, "", "gone", "gone"},
      {survey::BusyReason::kNoAnswer, "", "no answer", "no answer"},
      {survey::BusyReason::kUnknown, "", "unknown", "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // The probe names no holders, so the Why column falls back to the reason; where holders are
    // known it lists them instead.
    BusyWhenNamed probe("COM1");
    probe.reason = c.reason;
    probe.group = c.group;
    MemoryDeviceMap map({MapValue{"/dev/ttyS0", "COM1"}});
    MemoryDetails details;
    cli::StringOutput json, table, err;
    testing_support::RunOverMap({"--find", "--json"}, map, probe, &details, json, err);
    const auto port = nlohmann::json::parse(json.Text())["ports"][0];
    EXPECT_EQ(port["reason"], c.word);
    EXPECT_EQ(port.contains("group"), !c.group.empty());
    testing_support::RunOverMap({"--find", "--long"}, map, probe, &details, table, err);
    // The fifteen blanks are the empty Description column: two for the gap, eleven for the width
    // of its header and two for the next gap. The newline makes sure that nothing follows the
    // reason.
    EXPECT_NE(table.Text().find(std::string("in used               ") + c.why + "\n"),
              std::string::npos)
        << table.Text();
  }
}

// What a probe raises ends the command with its message and a status of its
// own, as any error nothing else expected does: never the end of the process.
TEST(Cli, AProbeThatRaisesEndsWithItsMessageAndStatus70) {
  class Raising final : public survey::PortProbe {
   public:
    // This may be called on a thread made for the port, where an exception that escaped would end
    // the process through std::terminate. It therefore has to be caught there and handed back to
    // the command.
    survey::PortAnswer Probe(const survey::PortRecord&) override {
      throw std::runtime_error("the port's driver broke");
    }
  } probe;
  MemoryDeviceMap map({MapValue{"/dev/ttyS0", "COM1"}});
  MemoryDetails details;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--find"}, std::vector<std::string>{"--find", "--json"}}) {
    cli::StringOutput out, err;
    EXPECT_EQ(testing_support::RunOverMap(arguments, map, probe, &details, out, err),
              cli::kInternalError);
    EXPECT_EQ(out.Text(), "") << "no report of a pass that did not end";
    EXPECT_EQ(err.Text(), "quillmere-cli: the port's driver broke\n");
  }
}

// A pass that could not look where it must calls no port free on what it
// saw, and says so; one that saw only part says that, and succeeds.
TEST(Cli, TellsWhatThePassCouldNotSee) {
  // The view reports a failure of the whole pass, which is not the same as a busy port: the run
  // prints its report but ends with a status that is not zero.
  BusyWhenNamed blind("COM1");
  blind.reason = survey::BusyReason::kUnknown;
  blind.view.problem = {survey::Problem::Kind::kPassFailure, "could not read /proc"};
  MemoryDeviceMap map({MapValue{"/dev/ttyS0", "COM1"}});
  MemoryDetails details;
  cli::StringOutput out, err, json, jsonErr;
  EXPECT_EQ(testing_support::RunOverMap({"--find"}, map, blind, &details, out, err),
            cli::kCouldNotLook);
  EXPECT_EQ(err.Text(), "quillmere-cli: could not read /proc\n");
  // The literal 4 pins the number that scripts see, where the check above would still pass if the
  // constant were changed.
  EXPECT_EQ(testing_support::RunOverMap({"--find", "--json"}, map, blind, &details, json, jsonErr),
            4);
  EXPECT_EQ(nlohmann::json::parse(json.Text())["pass"],
            nlohmann::json::parse(R"({"complete": false, "failure": "could not read /proc"})"));

  // A gap is milder than a failure: the status stays 0, and the gap is told as a note below the
  // count, on standard output and only with --long.
  BusyWhenNamed partial("");
  partial.view.problem = {survey::Problem::Kind::kPassGap, "3 processes hidden"};
  cli::StringOutput longOut, longErr, plainOut, plainErr;
  EXPECT_EQ(
      testing_support::RunOverMap({"--find", "--long"}, map, partial, &details, longOut, longErr),
      0);
  EXPECT_EQ(longOut.Text(),
            "COM Port  Physical Location  In Use   Description  Why\n"
            "COM1      /dev/ttyS0         is free\n"
            "1 COM Ports\n"
            "note: 3 processes hidden\n");
  EXPECT_EQ(testing_support::RunOverMap({"--find"}, map, partial, &details, plainOut, plainErr), 0);
  EXPECT_EQ(plainOut.Text().find("note"), std::string::npos) << "the plain table stays as it was";
}

// What runs each holder is in its JSON entry and its "Why" text, and
// --long's notes say, port by port, what would free it.
TEST(Cli, HoldersTellWhatRunsThemAndLongSaysWhatWouldFreeThePort) {
  MemoryDeviceMap map({MapValue{"/dev/ttyACM0", "COM65"}, {"/dev/ttyS0", "COM1"}});
  MemoryDetails details;
  // Three kinds of holder, each freed in a different way: a service that is also a modem manager,
  // a process in a container, and the kernel console, which has no process to name.
  BusyWhenNamed probe(
      "COM65",
      {{812,
        "ModemManager",
        HoldKind::kOpen,
        "root",
        {.unit = "ModemManager.service"},
        survey::HolderRole::kModemManager},
       {77, "picocom", HoldKind::kOpen, "root", {.container = "4f1b2a9c3d7e", .runtime = "docker"}},
       {std::nullopt, "", HoldKind::kConsole}});
  cli::StringOutput table, json, err;
  ASSERT_EQ(testing_support::RunOverMap({"--find", "--long"}, map, probe, &details, table, err), 0);
  // The note joins one remedy after another with semicolons, in the order of the holders. The
  // modem manager adds two, stopping its service and the udev tag that keeps it off the device.
  // COM1 is free and gets no note.
  EXPECT_EQ(table.Text(),
            "COM Port  Physical Location  In Use   Description  Why\n"
            "COM1      /dev/ttyS0         is free\n"
            "COM65     /dev/ttyACM0       in used               ModemManager (812, open, user "
            "root, modem manager, service ModemManager.service), picocom (77, open, user root, "
            "container docker 4f1b2a9c3d7e), kernel console\n"
            "2 COM Ports\n"
            "note: to free COM65: systemctl stop ModemManager.service; ModemManager leaves alone "
            "a device that udev tags ID_MM_DEVICE_IGNORE=1; docker stop 4f1b2a9c3d7e; the kernel "
            "writes its console to it: it is free once console= on the kernel's command line "
            "names another port\n");
  ASSERT_EQ(testing_support::RunOverMap({"--find", "--json"}, map, probe, &details, json, err), 0);
  EXPECT_EQ(nlohmann::json::parse(json.Text())["ports"][1]["holders"], nlohmann::json::parse(R"([
    {"pid": 812, "command": "ModemManager", "how": "open", "user": "root",
     "unit": "ModemManager.service", "role": "modem manager"},
    {"pid": 77, "command": "picocom", "how": "open", "user": "root",
     "container": "4f1b2a9c3d7e", "runtime": "docker"},
    {"how": "console"}])"));
  EXPECT_EQ(err.Text(), "");
}

// Names and strings from devices and processes are printed so that they
// cannot forge a row or a holder, nor reach the terminal as escapes.
TEST(Cli, EscapesTextFromOutsideInTables) {
  // The product holds a line break and the text of a made-up row, then a terminal escape sequence.
  // Printed raw, it would add a COM99 line to the table.
  survey::PortDetails forged = testing_support::FtdiAdapter();
  forged.usb->product = "UART\nCOM99     /dev/ttyS9         is free\x1b[2J";
  MemoryDeviceMap map({MapValue{"/dev/ttyUSB0", "COM33"}});
  MemoryDetails details({{"/dev/ttyUSB0", forged}});
  // The command imitates the punctuation between holders. In holder text, parentheses and commas
  // are therefore escaped as well, "(" becoming \x28 and "," \x2c, while a description may keep
  // its parentheses.
  BusyWhenNamed probe("COM33", {{1234, "x (9, open), y", HoldKind::kOpen}});
  cli::StringOutput out, err;
  testing_support::RunOverMap({"--find", "--long"}, map, probe, &details, out, err);
  EXPECT_EQ(out.Text(),
            "COM Port  Physical Location  In Use   Description"
            "                                          Why\n"
            "COM33     /dev/ttyUSB0       in used  UART\\x0aCOM99     /dev/ttyS9         is "
            "free\\x1b[2J  x \\x289\\x2c open\\x29\\x2c y (1234, open)\n"
            "1 COM Ports\n"
            "note: to free COM33: " +
                (survey::ThisUser().privileged
                     ? survey::EndProcessCommand(1234)
                     : "ask whoever runs x \\x289\\x2c open\\x29\\x2c y (1234) to quit it") +
                "\n");

  cli::StringOutput json, jsonErr;
  testing_support::RunOverMap({"--find", "--json"}, map, probe, &details, json, jsonErr);
  const auto port = nlohmann::json::parse(json.Text())["ports"][0];
  // JSON quotes strings by its own rules, so the parsed value has to equal the device's text
  // exactly, without the table's escapes.
  EXPECT_EQ(port["device"]["usb"]["product"], *forged.usb->product) << "JSON carries it as it is";
  EXPECT_EQ(port["holders"][0]["command"], "x (9, open), y");
}

// Names and strings in any script line up as a terminal shows them: a wide
// character takes two cells, a combining mark or a zero-width space none,
// and an escaped byte the four it is printed as.
TEST(Cli, ColumnsLineUpByTheCellsTheirTextTakes) {
  // "USB " and two wide characters take 8 cells but 10 bytes, and the accented "Cafe UART" below
  // takes 9 cells, so padding by bytes or by code points would shift the columns.
  survey::PortDetails chinese = testing_support::FtdiAdapter();
  chinese.usb->product = "USB \u4e32\u53e3";
  survey::PortDetails accented = testing_support::FtdiAdapter();
  accented.usb->product = "Cafe\u0301 UART";
  // Split after the escape because the a that follows is a hex digit and would be read as part of
  // it.
  const survey::PortDetails escaped{
      "ser\x1b"
      "al",
      std::nullopt,
      {},
      {}};
  // The names spell COM in accented and in full-width letters, yet are ordered by their numbers:
  // 1, 7, 8, 9. Printed with both bytes escaped, the last location takes 8 + 2 * 4 = 16 cells.
  MemoryDeviceMap map({MapValue{"/dev/ttyS0", "COM1"},
                       {"\\Device\\\u4e32\u53e30", "\u00c7OM7"},
                       {"/dev/ttye\u0301\u200b", "\uff23\uff2f\uff2d8"},
                       {"/dev/tty\x1b\xff", "COM9"}});
  MemoryDetails details({{"\\Device\\\u4e32\u53e30", chinese},
                         {"/dev/ttye\u0301\u200b", accented},
                         {"/dev/tty\x1b\xff", escaped}});
  BusyWhenNamed probe("COM9", {{1234, "\u7ec8\u7aef", HoldKind::kOpen}});
  cli::StringOutput out, err;
  ASSERT_EQ(testing_support::RunOverMap({"--long", "--find"}, map, probe, &details, out, err), 0);

  const std::vector<std::string> headers = {"COM Port", "Physical Location", "In Use",
                                            "Description", "Why"};
  // Each port's cells as printed, in its columns' order.
  const std::vector<std::vector<std::string>> rows = {
      {"COM1", "/dev/ttyS0", "is free"},
      {"\u00c7OM7", "\\Device\\\u4e32\u53e30", "is free", "USB \u4e32\u53e3"},
      {"\uff23\uff2f\uff2d8", "/dev/ttye\u0301\u200b", "is free", "Cafe\u0301 UART"},
      {"COM9", "/dev/tty\\x1b\\xff", "in used", "ser\\x1bal", "\u7ec8\u7aef (1234, open)"},
  };
  std::istringstream lines(out.Text());
  std::string header;
  std::getline(lines, header);
  // The expected positions come from the header line itself, so the test holds whatever widths the
  // columns turn out to have.
  const std::vector<std::size_t> columns = testing_support::CellStarts(header, headers);
  for (const auto& cells : rows) {
    std::string line;
    std::getline(lines, line);
    SCOPED_TRACE(line);
    // Rows leave out empty cells at their end: COM1 has three cells and only the busy COM9 has all
    // five, so each row is compared with just as many headers.
    const std::vector<std::size_t> wanted(columns.begin(), columns.begin() + cells.size());
    EXPECT_EQ(testing_support::CellStarts(line, cells), wanted)
        << "the cells of the line begin where the headers' do";
  }
  // Read straight after the last row, so an extra line, such as one broken by an unescaped
  // character, would turn up here in place of the count.
  std::string count;
  std::getline(lines, count);
  EXPECT_EQ(count, "4 COM Ports");
}

// A report that could not be written is a failure, as in the tools users
// pipe it into.
TEST(Cli, AReportThatCouldNotBeWrittenFails) {
  // FinishOutput takes the command's own status and passes it on when the output was written. When
  // writing failed, a status of 0 becomes kOutputFailed and a message goes to the error output.
  cli::StringOutput written, err;
  ASSERT_EQ(written.Write("report\n"), 0);
  EXPECT_EQ(cli::FinishOutput(0, written, err), 0);
  EXPECT_EQ(err.Text(), "");

  cli::StringOutput lost;
  lost.FailWith(EIO);
  EXPECT_EQ(cli::FinishOutput(0, lost, err), cli::kOutputFailed);
  EXPECT_NE(err.Text().find("cannot write the report"), std::string::npos);
}

// The order of the two runs matters, because the count is kept across them: 0 after the first
// shows that the 3 after the second all come from --long. The entry without a COM number is not
// asked about.
TEST(Cli, ThePlainListingAsksForNoDetails) {
  DetailedMachine machine;
  machine.Run({"--find"});
  EXPECT_EQ(machine.details.asked, 0);
  machine.Run({"--long"});
  EXPECT_EQ(machine.details.asked, 3) << "once for each listed port";
}

// A port whose open does not answer within --port-timeout is "in used" for
// want of an answer, in every form of the report, and the run ends.
TEST(Cli, APortThatDoesNotAnswerInTimeIsInUseWithNoAnswer) {
  // The answer held back for COM33 says kHeld, so if a late answer found its way into a report,
  // the reason would read "held" and not "no answer".
  testing_support::ScriptedCalls probe(
      testing_support::HoldBack({33}, {false, survey::BusyReason::kHeld, {}, {}}));
  MemoryDeviceMap map({{"/dev/ttyUSB0", "COM33"}, {"/dev/ttyS0", "COM1"}});
  MemoryDetails details;
  cli::StringOutput table, wide, json, err;
  for (auto [arguments, out] : {std::pair{std::vector<std::string>{}, &table},
                                std::pair{std::vector<std::string>{"--long"}, &wide},
                                std::pair{std::vector<std::string>{"--json"}, &json}}) {
    // Works because the loop variable is a copy; the elements of a braced list are const and could
    // not be extended in place.
    arguments.insert(arguments.end(), {"--find", "--port-timeout", "0.5"});
    EXPECT_EQ(testing_support::RunOverMap(arguments, map, probe, &details, *out, err), 0);
  }
  EXPECT_EQ(table.Text(),
            "COM Port  Physical Location  In Use\n"
            "COM1      /dev/ttyS0         is free\n"
            "COM33     /dev/ttyUSB0       in used\n"
            "2 COM Ports\n");
  EXPECT_NE(wide.Text().find("COM33     /dev/ttyUSB0       in used               no answer\n"),
            std::string::npos)
      << wide.Text();
  const auto ports = nlohmann::json::parse(json.Text())["ports"];
  EXPECT_EQ(ports[1]["status"], "in used");
  EXPECT_EQ(ports[1]["reason"], "no answer");
  EXPECT_EQ(ports[1]["holders"], nlohmann::json::array());
  EXPECT_EQ(err.Text(), "");
  // Each run returned while its call for COM33 was still held. Those calls use the probe, so they
  // are released and waited for here, before the end of the test destroys it.
  probe.Gate().Open();
  EXPECT_TRUE(probe.Gate().WaitEnded(33, 3));
}

// quillmere-cli tries several ports at once: each is tried once, and the
// report keeps the number order whatever order they answer in.
TEST(Cli, PortsTriedAtOnceAreEachTriedOnceAndListedInNumberOrder) {
  // COM1 answers only once COM33 has, and COM33 only once COM65 has.
  testing_support::ScriptedCalls probe(
      [](const survey::PortRecord& port, testing_support::CallGate& gate) -> survey::PortAnswer {
        // COM1 waits for COM33 and COM33 for COM65, so the answers come in the reverse of the
        // listed order. Trying the ports one by one in number order would leave COM1 waiting for a
        // call that had not begun.
        const int after = port.number == 1 ? 33 : port.number == 33 ? 65 : 0;
        if (after != 0 && !gate.WaitEnded(after)) return {};
        if (port.number == 33) return {false, survey::BusyReason::kHeld, {}, {}};
        return testing_support::FreeAnswer();
      });
  MemoryDeviceMap map(
      {{"/dev/ttyACM0", "COM65"}, {"/dev/ttyUSB0", "COM33"}, {"/dev/ttyS0", "COM1"}});
  cli::StringOutput out, err;
  EXPECT_EQ(testing_support::RunOverMap({"--find"}, map, probe, nullptr, out, err), 0);
  EXPECT_EQ(out.Text(),
            "COM Port  Physical Location  In Use\n"
            "COM1      /dev/ttyS0         is free\n"
            "COM33     /dev/ttyUSB0       in used\n"
            "COM65     /dev/ttyACM0       is free\n"
            "3 COM Ports\n");
  // A multiset keeps duplicates, so a port tried twice would show up as a second entry, where a
  // plain set would hide it.
  EXPECT_EQ(probe.Gate().Begun(), (std::multiset<int>{1, 33, 65}));
}

}  // namespace
