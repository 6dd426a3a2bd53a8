// The whole survey, listing then Find, over fixture trees in which ports go
// away between the two, and over the largest tables there can be.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <sstream>

#include "cli/cli.h"
#include "device_number.h"
#include "memory_device_map.h"
#include "survey/availability.h"
#include "survey/enumeration.h"
#include "survey/linux/lister.h"
#include "survey/linux/port_probe.h"
#include "temp_dir.h"
#include "unpluggable_pty.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::UnpluggablePty;

// A machine's /sys/class/tty, and its /dev with a pseudo-terminal under the
// name of each port.
class Machine {
 public:
  Machine() {
    fs::create_directories(TtyClass());
    fs::create_directories(root_.path() / "sys/devices/platform/serial8250");
    fs::create_directories(Dev());
  }

  fs::path TtyClass() const { return root_.path() / "sys/class/tty"; }
  fs::path Dev() const { return root_.path() / "dev"; }

  void AddPort(const std::string& kernelName) {
    fs::create_directories(TtyClass() / kernelName);
    fs::create_directory_symlink(root_.path() / "sys/devices/platform/serial8250",
                                 TtyClass() / kernelName / "device");
    if (kernelName.starts_with("ttyS")) std::ofstream(TtyClass() / kernelName / "type") << "4\n";
    ptys_.emplace_back(kernelName, std::make_unique<UnpluggablePty>());
    fs::create_symlink(ptys_.back().second->slave(), Dev() / kernelName);
    testing_support::WriteDevAttribute(TtyClass() / kernelName, ptys_.back().second->slave());
  }

  UnpluggablePty& PtyOf(const std::string& kernelName) {
    for (auto& [name, pty] : ptys_) {
      if (name == kernelName) return *pty;
    }
    throw std::out_of_range(kernelName);
  }

  survey::SysfsLister Lister() const { return survey::SysfsLister(TtyClass(), Dev()); }
  survey::LinuxProbeRoots Roots() const {
    return {.lockDirs = {lockDir_.path()}, .procDir = "/proc", .ttyClassDir = TtyClass()};
  }

 private:
  TempDir root_;
  TempDir lockDir_;
  std::vector<std::pair<std::string, std::unique_ptr<UnpluggablePty>>> ptys_;
};

// The ways a port goes between the listing and Find.
struct Vanishing {
  const char* what;
  const char* kernelName;
  void (*vanish)(Machine&, const std::string& kernelName);
};

const Vanishing kVanishings[] = {
    {"its node was removed", "ttyUSB0",
     [](Machine& m, const std::string& name) { fs::remove(m.Dev() / name); }},
    {"its device went, leaving a link to nothing", "ttyUSB1",
     [](Machine& m, const std::string& name) { m.PtyOf(name).Unplug(); }},
    {"the kernel and udev took it away", "ttyACM0",
     [](Machine& m, const std::string& name) {
       m.PtyOf(name).Unplug();
       fs::remove(m.Dev() / name);
       fs::remove_all(m.TtyClass() / name);
     }},
};

// A machine with a port that stays (COM1) and one for each way of going.
void Furnish(Machine& machine) {
  machine.AddPort("ttyS0");
  for (const Vanishing& v : kVanishings) machine.AddPort(v.kernelName);
}

void VanishAll(Machine& machine) {
  for (const Vanishing& v : kVanishings) v.vanish(machine, v.kernelName);
}

// The listed ports, as "port|location|status".
std::vector<std::string> PortRows(const survey::Listing& listing, const survey::PassResult& pass) {
  std::vector<std::string> rows;
  for (const survey::PortRecord& port : listing.ports) {
    const auto answer = pass.answers.find(port.number);
    const std::string status =
        answer == pass.answers.end() ? "" : (answer->second.free ? "is free" : "in used");
    rows.push_back(port.name + "|" + port.location + "|" + status);
  }
  return rows;
}

TEST(FullPass, PortsThatWentAfterTheListingAreInUseAndTheRestIsFound) {
  for (const bool passive : {false, true}) {
    SCOPED_TRACE(passive ? "passive" : "opening");
    Machine machine;
    Furnish(machine);
    const survey::Listing listing = machine.Lister().List();
    ASSERT_EQ(listing.count, 4);

    VanishAll(machine);
    survey::LinuxPortProbe probe(machine.Roots());
    probe.SetPassive(passive);
    const survey::PassResult pass = survey::Find(listing.ports, probe);

    const std::string dev = machine.Dev().string();
    EXPECT_EQ(PortRows(listing, pass), (std::vector<std::string>{
                                           "COM1|" + dev + "/ttyS0|is free",
                                           "COM33|" + dev + "/ttyUSB0|in used",
                                           "COM34|" + dev + "/ttyUSB1|in used",
                                           "COM65|" + dev + "/ttyACM0|in used",
                                       }));
    for (const int row : {33, 34, 65}) {
      EXPECT_EQ(pass.answers.at(row).reason, survey::BusyReason::kGone) << row;
      EXPECT_TRUE(pass.answers.at(row).holders.empty()) << row << " has gone, nobody holds it";
    }
  }
}

// A lister that lets the machine change once the listing is done, as
// quillmere-cli's Find comes after its listing.
class ThenChange final : public survey::Lister {
 public:
  ThenChange(survey::Lister& lister, std::function<void()> change)
      : lister_(lister), change_(std::move(change)) {}
  survey::Listing List() override {
    survey::Listing listing = lister_.List();
    if (change_) std::exchange(change_, nullptr)();
    return listing;
  }

 private:
  survey::Lister& lister_;
  std::function<void()> change_;
};

// Each line of a report with its words one space apart, as widths vary with
// the fixture's path.
std::vector<std::string> Words(const std::string& report) {
  std::vector<std::string> lines;
  std::istringstream text(report);
  for (std::string line; std::getline(text, line);) {
    std::istringstream words(line);
    std::string joined;
    for (std::string word; words >> word;) joined += (joined.empty() ? "" : " ") + word;
    lines.push_back(joined);
  }
  return lines;
}

TEST(FullPass, TheCommandLineFindsPortsThatWentAfterItsListingInUse) {
  Machine machine;
  Furnish(machine);
  survey::SysfsLister sysfs = machine.Lister();
  ThenChange lister(sysfs, [&] { VanishAll(machine); });
  survey::LinuxPortProbe probe(machine.Roots());
  cli::StringOutput out, err;

  EXPECT_EQ(cli::Run({"--find"}, lister, probe, out, err), cli::kListed);
  const std::string dev = machine.Dev().string();
  EXPECT_EQ(Words(out.Text()),
            (std::vector<std::string>{
                "COM Port Physical Location In Use", "COM1 " + dev + "/ttyS0 is free",
                "COM33 " + dev + "/ttyUSB0 in used", "COM34 " + dev + "/ttyUSB1 in used",
                "COM65 " + dev + "/ttyACM0 in used", "4 COM Ports"}));
  EXPECT_EQ(err.Text(), "");
}

// Probes in a fixed pattern, so that every row's status can be checked.
class EveryThirdBusy final : public survey::PortProbe {
 public:
  survey::PortAnswer Probe(const survey::PortRecord& port) override {
    asked.push_back(port.name);
    return {port.number % 3 != 0, survey::BusyReason::kHeld, {}, {}};
  }
  std::vector<std::string> asked;
};

std::string StatusOf(int number) { return number % 3 != 0 ? "is free" : "in used"; }

TEST(FullPass, AMapOf255PortsListsEveryNumberAndFindAnswersEachOne) {
  std::vector<testing_support::MapValue> values;
  // In reverse, so that no row is filled in the order it is probed.
  for (int number = 255; number >= 1; --number) {
    values.push_back({"\\Device\\Serial" + std::to_string(number), "COM" + std::to_string(number)});
  }
  testing_support::MemoryDeviceMap map(values);
  const survey::Listing listing = survey::ListEntries(map);
  EveryThirdBusy probe;
  const survey::PassResult pass = survey::Find(listing.ports, probe);

  std::vector<std::string> expected;
  for (int number = 1; number <= 255; ++number) {
    expected.push_back("COM" + std::to_string(number) + "|\\Device\\Serial" +
                       std::to_string(number) + "|" + StatusOf(number));
  }
  EXPECT_EQ(PortRows(listing, pass), expected);
  EXPECT_EQ(probe.asked.size(), 255u);
  EXPECT_EQ(listing.count, 255);
}

// Every kernel name the numbering gives a COM number: COM1 to COM224.
std::vector<std::string> NumberedKernelNames() {
  std::vector<std::string> names;
  for (const char* family : {"ttyS", "ttyUSB", "ttyACM", "ttyAMA", "rfcomm", "ttyXRUSB", "ttyGS"}) {
    for (int index = 0; index < 32; ++index) names.push_back(family + std::to_string(index));
  }
  return names;
}

// The largest machine the numbering can describe, each port a link to one
// of a few pseudo-terminals or, for every fifth, to nothing: the table's 224
// and 31 more that take the spare numbers make 255 in all.
TEST(FullPass, TheLargestSysfsTreeListsEveryNumberedPortAndFindsEachOne) {
  TempDir root;
  const fs::path ttyClass = root.path() / "sys/class/tty";
  const fs::path devices = root.path() / "sys/devices/platform/serial8250";
  const fs::path dev = root.path() / "dev";
  const TempDir lockDir;
  fs::create_directories(devices);
  fs::create_directories(dev);
  std::array<UnpluggablePty, 4> ptys;

  std::vector<std::string> names = NumberedKernelNames();
  for (int index = 32; index < 63; ++index) names.push_back("ttyUSB" + std::to_string(index));
  for (std::size_t i = 0; i < names.size(); ++i) {
    fs::create_directories(ttyClass / names[i]);
    fs::create_directory_symlink(devices, ttyClass / names[i] / "device");
    if (names[i].starts_with("ttyS")) std::ofstream(ttyClass / names[i] / "type") << "4\n";
    fs::create_symlink(i % 5 == 4 ? dev / "absent" : ptys[i % ptys.size()].slave(), dev / names[i]);
    testing_support::WriteDevAttribute(ttyClass / names[i], ptys[i % ptys.size()].slave());
  }

  const survey::Listing listing = survey::SysfsLister(ttyClass, dev).List();
  survey::LinuxPortProbe probe(
      {.lockDirs = {lockDir.path()}, .procDir = "/proc", .ttyClassDir = ttyClass});
  const survey::PassResult pass = survey::Find(listing.ports, probe);

  std::vector<std::string> expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    expected.push_back("COM" + std::to_string(i + 1) + "|" + (dev / names[i]).string() + "|" +
                       (i % 5 == 4 ? "in used" : "is free"));
  }
  EXPECT_EQ(PortRows(listing, pass), expected);
  EXPECT_EQ(listing.count, 255);
}

}  // namespace
