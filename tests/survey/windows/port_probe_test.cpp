#include "survey/windows/port_probe.h"

#include <gtest/gtest.h>
#include <windows.h>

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
using testing_support::kPortWithoutLink;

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

}  // namespace
