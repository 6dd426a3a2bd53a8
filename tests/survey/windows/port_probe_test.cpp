#include "survey/windows/port_probe.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/output.h"
#include "import_hook.h"
#include "port_holder.h"
#include "registry_fixture.h"
#include "serial_ports.h"
#include "survey/availability.h"
#include "survey/enumeration.h"
#include "survey/windows/device_map.h"

namespace {

// A port by its name alone: all the probe needs of a listed port.
survey::PortRecord Named(const char* name) { return {1, name, {}, {}}; }

using testing_support::kIdlePorts;
using testing_support::kPortLinkedToNothing;
using testing_support::kPortOnAnotherDevice;
using testing_support::kPortWithoutLink;
using testing_support::kRefusedPort;

// Wine does not refuse a second open of a serial port with share mode 0, so
// neither "held by another program" nor "released after the probe" can be
// shown here; the Linux probe tests show both.

TEST(Win32PortProbe, OpensIdlePortsWhateverTheirNumber) {
  survey::Win32PortProbe probe;
  for (const char* port : kIdlePorts) EXPECT_TRUE(probe.Probe(Named(port)).free) << port;
}

TEST(Win32PortProbe, PortsWithNoDeviceBehindThemAreInUseAndGone) {
  survey::Win32PortProbe probe;
  for (const char* port : {kPortLinkedToNothing, kPortWithoutLink, "COM1x"}) {
    const survey::PortAnswer answer = probe.Probe(Named(port));
    EXPECT_FALSE(answer.free) << port;
    EXPECT_EQ(answer.reason, survey::BusyReason::kGone) << port;
  }
}

// Under Wine a COM name may lead to a device that opens but is no serial
// port (here /dev/null); Windows may have another driver's device in a
// port's place. Such a port is not one a program can use, whatever opens.
TEST(Win32PortProbe, APortThatOpensOnSomethingElseIsInUseAndGone) {
  survey::Win32PortProbe probe;
  const survey::PortAnswer answer = probe.Probe(Named(kPortOnAnotherDevice));
  EXPECT_FALSE(answer.free) << kPortOnAnotherDevice << " read \"is free\"";
  EXPECT_EQ(answer.reason, survey::BusyReason::kGone)
      << "reason " << survey::ReasonWord(answer.reason);
}

// Why an open failed decides why the port is in use.
TEST(Win32PortProbe, TheOpenErrorDecidesTheReason) {
  const std::pair<unsigned long, survey::BusyReason> errors[] = {
      {ERROR_ACCESS_DENIED, survey::BusyReason::kHeld},
      {ERROR_SHARING_VIOLATION, survey::BusyReason::kHeld},
      {ERROR_FILE_NOT_FOUND, survey::BusyReason::kGone},
      {ERROR_PATH_NOT_FOUND, survey::BusyReason::kGone},
      {ERROR_GEN_FAILURE, survey::BusyReason::kUnknown},
  };
  for (const auto& [error, reason] : errors) {
    EXPECT_EQ(survey::ReasonOfOpenError(error), reason) << error;
  }
}

using FindTest = testing_support::SerialCommTest;

TEST_F(FindTest, MarksEveryListedPortFreeOrInUse) {
  SerialComm().SetString("\\Device\\Serial0", "COM1");
  SerialComm().SetString("\\Device\\Serial2", "COM3");
  SerialComm().SetString("\\Device\\VCP0", "COM10");
  SerialComm().SetString("\\Device\\VCP1", "COM255");
  SerialComm().SetString("\\Device\\Gone", kPortLinkedToNothing);
  SerialComm().SetString("\\Device\\Unlinked", kPortWithoutLink);

  survey::RegistryDeviceMap map;
  const survey::Listing listing = survey::ListEntries(map);
  survey::Win32PortProbe probe;
  const survey::PassResult pass = survey::Find(listing.ports, probe);

  std::vector<std::string> statuses;
  for (const survey::PortRecord& port : listing.ports) {
    statuses.push_back(port.name + (pass.answers.at(port.number).free ? " is free" : " in used"));
  }
  EXPECT_EQ(statuses,
            (std::vector<std::string>{"COM1 is free", "COM3 is free", "COM10 is free",
                                      "COM200 in used", "COM254 in used", "COM255 is free"}));
}

// A held port end to end through the probe. Wine lets a second open of a
// port through, so COM5's link leads to a node that refuses every open as
// Windows refuses a held port ("access denied"); the record's location is the
// name Wine gives the holder's handle on COM3, the device a driver would have
// named in SERIALCOMM.
class HeldPortTest : public testing_support::SerialCommTest {
 protected:
  survey::PortRecord HeldRecord() const { return {5, kRefusedPort, held_, {}}; }
  int HolderPid() const { return holder_.Pid(); }
  survey::PortHolder Holder() const {
    return {holder_.Pid(), "hold_port.exe", survey::HoldKind::kOpen,
            testing_support::OurUserNameUtf8()};
  }

 private:
  std::string held_ = testing_support::WineNameOf("COM3");
  testing_support::PortHolderProcess holder_{"COM3"};
};

// The holders are looked for at the device the listing read for the port,
// not at whatever SERIALCOMM says now: here it no longer names the port.
TEST_F(HeldPortTest, TheHoldersAreThoseOfTheListedLocation) {
  survey::Win32PortProbe probe;
  const survey::PortAnswer answer = probe.Probe(HeldRecord());
  EXPECT_EQ(answer, (survey::PortAnswer{false, survey::BusyReason::kHeld, {Holder()}, {}}))
      << "reason " << survey::ReasonWord(answer.reason) << ", "
      << survey::HoldersText(answer.holders);
}

// Replaces QueryFullProcessImageNameW, which the scan asks of each holder it
// names, with one that first waits: a scan slower than the port's deadline.
// What the replacement uses outlives the hook, in case a late call is still
// in it when the test ends.
class SlowImageNames {
 public:
  explicit SlowImageNames(DWORD waitMs)
      : hook_("QueryFullProcessImageNameW", reinterpret_cast<ULONG_PTR>(&Query)) {
    original_ = hook_.Original<decltype(&QueryFullProcessImageNameW)>();
    waitMs_ = waitMs;
    asked_ = 0;
  }
  SlowImageNames(const SlowImageNames&) = delete;
  SlowImageNames& operator=(const SlowImageNames&) = delete;

  int Asked() const { return asked_.load(); }

 private:
  static BOOL WINAPI Query(HANDLE process, DWORD flags, LPWSTR name, PDWORD size) {
    if (asked_++ == 0) Sleep(waitMs_);
    return original_(process, flags, name, size);
  }

  static inline decltype(&QueryFullProcessImageNameW) original_ = nullptr;
  static inline DWORD waitMs_ = 0;
  static inline std::atomic<int> asked_{0};
  testing_support::ImportHook hook_;
};

// The deadline is the port's to answer its open; who holds it is looked for
// afterwards, however long that takes.
TEST_F(HeldPortTest, AHolderScanSlowerThanTheDeadlineStillNamesTheHolder) {
  SerialComm().SetString(HeldRecord().location, kRefusedPort);
  survey::Win32PortProbe probe;
  survey::FindOptions options;
  options.portDeadline = std::chrono::milliseconds(200);
  survey::PassResult pass;
  {
    const SlowImageNames slow(2000);
    pass = survey::Find({HeldRecord()}, probe, {}, options);
    ASSERT_GT(slow.Asked(), 0) << "the scan named no process";
  }
  const survey::PortAnswer& answer = pass.answers.at(5);
  EXPECT_EQ(answer, (survey::PortAnswer{false, survey::BusyReason::kHeld, {Holder()}, {}}))
      << "reason " << survey::ReasonWord(answer.reason) << ", "
      << survey::HoldersText(answer.holders);
  EXPECT_TRUE(pass.view.Complete()) << pass.view.problem->detail;
}

// Replaces GetProcAddress with one that finds no NtQuerySystemInformation:
// a system whose handle table cannot be read.
class NoHandleTable {
 public:
  NoHandleTable() : hook_("GetProcAddress", reinterpret_cast<ULONG_PTR>(&Find)) {
    original_ = hook_.Original<decltype(&GetProcAddress)>();
  }
  NoHandleTable(const NoHandleTable&) = delete;
  NoHandleTable& operator=(const NoHandleTable&) = delete;

 private:
  static FARPROC WINAPI Find(HMODULE module, LPCSTR name) {
    // A name's address is never below 64 KiB; an ordinal is.
    if (reinterpret_cast<ULONG_PTR>(name) > 0xFFFF &&
        std::strcmp(name, "NtQuerySystemInformation") == 0) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
    return original_(module, name);
  }

  static inline decltype(&GetProcAddress) original_ = nullptr;
  testing_support::ImportHook hook_;
};

// A port refused while the handle table cannot be read: "access denied" may
// mean another program holds it or that this user may not open it, and only
// the table could have told; so its reason is unknown, and the pass says it
// could not look, as the command line's report and exit status tell.
TEST_F(HeldPortTest, AHolderScanThatFailsLeavesThePortUnknownAndThePassIncomplete) {
  SerialComm().SetString(HeldRecord().location, kRefusedPort);
  SerialComm().SetString("\\Device\\Serial0", "COM1");
  const NoHandleTable blind;

  survey::Win32PortProbe probe;
  const survey::PassResult pass = survey::Find({HeldRecord()}, probe);
  EXPECT_EQ(pass.answers.at(5), (survey::PortAnswer{false, survey::BusyReason::kUnknown, {}, {}}))
      << "reason " << survey::ReasonWord(pass.answers.at(5).reason);
  ASSERT_TRUE(pass.view.Failed()) << "the pass saw everything";

  survey::MapLister lister(std::make_unique<survey::RegistryDeviceMap>());
  cli::StringOutput out, err;
  EXPECT_EQ(cli::Run({"--find", "--json"}, lister, probe, out, err), cli::kCouldNotLook);
  const auto report = nlohmann::json::parse(out.Text());
  ASSERT_EQ(report["ports"].size(), 2u) << out.Text();
  EXPECT_EQ(report["ports"][0]["status"], "is free");
  EXPECT_EQ(report["ports"][1]["status"], "in used");
  EXPECT_EQ(report["ports"][1]["reason"], "unknown");
  EXPECT_EQ(report["ports"][1]["holders"], nlohmann::json::array());
  EXPECT_EQ(report["pass"]["complete"], false) << report["pass"].dump();
  ASSERT_TRUE(report["pass"].contains("failure")) << report["pass"].dump();
  const std::string failure = report["pass"]["failure"];
  EXPECT_NE(failure.find("handle table"), std::string::npos) << failure;
  EXPECT_EQ(err.Text(), "quillmere-cli: " + failure + "\n");

  cli::StringOutput table, tableErr;
  cli::Run({"--find", "--long"}, lister, probe, table, tableErr);
  EXPECT_NE(table.Text().find("note: " + failure + "\n"), std::string::npos) << table.Text();
}

}  // namespace
