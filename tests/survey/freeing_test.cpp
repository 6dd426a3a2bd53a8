/*
 * Compares the text that describes a port's holders, and the lines that would free the port, with
 * tables of expected strings. Answers are built by hand and no port is probed, so a row depends on
 * nothing but the fields it sets. The first table gives single holders to HolderText; the second
 * gives whole answers, with the user who asks, to FreeingLines. Between them the tables also cover
 * names with control characters and punctuation, which must not change how a line or a command
 * reads.
 */
#include "survey/freeing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "holder_printing.h"

namespace {

using survey::BusyReason;
using survey::HolderHome;
using survey::HolderRole;
using survey::HoldKind;
using survey::PortAnswer;
using survey::PortHolder;

// The name has to match the "alice" of the holders below: that match is what turns "ask bob to
// quit" into a command this user can run.
const survey::Asker kAlice{"alice", false};
// With this asker bob's plain process gets a kill command, but bob's user service still gets a
// request to bob, as root's own systemctl --user would not reach it.
const survey::Asker kRoot{"root", true};

// The empty last field is the group to join, so no usermod line can come from an answer made here.
PortAnswer HeldBy(PortHolder holder) { return {false, BusyReason::kHeld, {std::move(holder)}, {}}; }

// Has both a unit and the modem manager role, so FreeingLines owes it two lines: the stop command,
// then the udev hint.
PortHolder ModemManager() {
  return {812,
          "ModemManager",
          HoldKind::kOpen,
          "root",
          {.unit = "ModemManager.service"},
          HolderRole::kModemManager};
}

// Tied to the role and not to the unit: it follows the systemctl line when there is a unit, and
// comes before the kill command when there is none.
constexpr const char* kIgnoreTag =
    "ModemManager leaves alone a device that udev tags ID_MM_DEVICE_IGNORE=1";

TEST(HolderText, NamesTheUnitOrContainerOrServicesThatRunTheProcess) {
  struct Case {
    PortHolder holder;
    std::string text;
  };
  // Fields left out keep their defaults and add nothing to the text. A container replaces the unit
  // that wraps it, so the docker scope is not shown, and one service reads "service" where two
  // read "services". In the forged unit name ")" becomes \x29 and "," becomes \x2c, while its
  // spaces stay, since a space separates nothing in this text.
  const Case cases[] = {
      {ModemManager(),
       "ModemManager (812, open, user root, modem manager, service "
       "ModemManager.service)"},
      {{612,
        "agetty",
        HoldKind::kOpen,
        "root",
        {.unit = "serial-getty@ttyS0.service"},
        HolderRole::kLoginPrompt},
       "agetty (612, open, user root, login prompt, service serial-getty@ttyS0.service)"},
      {{3209, "minicom", HoldKind::kFlock, "alice", {.unit = "session-2.scope"}},
       "minicom (3209, flock, user alice, scope session-2.scope)"},
      {{77,
        "picocom",
        HoldKind::kOpen,
        "root",
        {.unit = "docker-0123456789abcdef.scope",
         .container = "0123456789ab",
         .runtime = "docker"}},
       "picocom (77, open, user root, container docker 0123456789ab)"},
      {{1234, "svchost.exe", HoldKind::kOpen, "SYSTEM", {.services = {"Spooler"}}},
       "svchost.exe (1234, open, user SYSTEM, service Spooler)"},
      {{1234, "svchost.exe", HoldKind::kOpen, "SYSTEM", {.services = {"Schedule", "Spooler"}}},
       "svchost.exe (1234, open, user SYSTEM, services Schedule Spooler)"},
      // A unit's name comes from whoever made the group: it cannot forge
      // another holder, nor another part of this one.
      {{5, "x", HoldKind::kOpen, "", {.unit = "a), y (6, open.service"}},
       "x (5, open, service a\\x29\\x2c y \\x286\\x2c open.service)"},
      {{std::nullopt, "", HoldKind::kConsole}, "kernel console"},
  };
  for (const Case& c : cases) EXPECT_EQ(survey::HolderText(c.holder), c.text);
  // Compares characters, not pointers. This bare word differs from the "kernel console" that
  // HolderText gives for the same kind.
  EXPECT_STREQ(survey::HowText(HoldKind::kConsole), "console") << "the word scripts match";
}

TEST(FreeingLines, TellEachHolderWhatSendsItOffAndTheRefusedWhatToJoin) {
  struct Case {
    const char* what;
    PortAnswer answer;
    survey::Asker asker;
    std::vector<std::string> lines;
  };
  // Taken from the library, so the rows check when a process is to be ended and not how that
  // command is spelled.
  const std::string kill3209 = survey::EndProcessCommand(3209);
  // The lines are compared in order, holder by holder. An empty list is a real expectation: a free
  // port, one that has gone, a denial without a group and a claim without a process leave nothing
  // to advise. Escaping is stricter inside a command than in prose: the unit "a;reboot .service"
  // loses its space to \x20 as well as its ";" to \x3b, so that a shell sees one word.
  const Case cases[] = {
      {"a service",
       HeldBy(ModemManager()),
       kAlice,
       {"systemctl stop ModemManager.service", kIgnoreTag}},
      {"a getty's service",
       HeldBy({612,
               "agetty",
               HoldKind::kOpen,
               "root",
               {.unit = "serial-getty@ttyS0.service"},
               HolderRole::kLoginPrompt}),
       kRoot,
       {"systemctl stop serial-getty@ttyS0.service"}},
      {"a user's own service, of this user",
       HeldBy({40,
               "bridge",
               HoldKind::kOpen,
               "alice",
               {.unit = "serial-bridge.service", .userUnit = true}}),
       kAlice,
       {"systemctl --user stop serial-bridge.service"}},
      {"a user's own service, of another",
       HeldBy({40,
               "bridge",
               HoldKind::kOpen,
               "bob",
               {.unit = "serial-bridge.service", .userUnit = true}}),
       kRoot,
       {"ask bob to run systemctl --user stop serial-bridge.service"}},
      {"a modem manager outside any unit",
       HeldBy({812, "ModemManager", HoldKind::kOpen, "root", {}, HolderRole::kModemManager}),
       kRoot,
       {kIgnoreTag, survey::EndProcessCommand(812)}},
      {"a docker container",
       HeldBy({77,
               "picocom",
               HoldKind::kOpen,
               "root",
               {.container = "0123456789ab", .runtime = "docker"}}),
       kAlice,
       {"docker stop 0123456789ab"}},
      {"a podman container",
       HeldBy({77,
               "picocom",
               HoldKind::kOpen,
               "root",
               {.container = "0123456789ab", .runtime = "podman"}}),
       kAlice,
       {"podman stop 0123456789ab"}},
      {"a process of this user in a session",
       HeldBy({3209, "minicom", HoldKind::kOpen, "alice", {.unit = "session-2.scope"}}),
       kAlice,
       {kill3209}},
      {"another user's process, asked by root",
       HeldBy({3209, "minicom", HoldKind::kOpen, "bob"}),
       kRoot,
       {kill3209}},
      {"another user's process",
       HeldBy({3246, "minicom", HoldKind::kOpen, "bob"}),
       kAlice,
       {"ask bob to quit minicom (3246)"}},
      {"a process whose user is unknown",
       HeldBy({3246, "minicom", HoldKind::kOpen}),
       kAlice,
       {"ask whoever runs minicom (3246) to quit it"}},
      {"names from outside are escaped",
       HeldBy({3246, "mini\ncom", HoldKind::kOpen, "b\x1b[2Job"}),
       kAlice,
       {"ask b\\x1b[2Job to quit mini\\x0acom (3246)"}},
      {"a unit name cannot add a command",
       HeldBy({5, "x", HoldKind::kOpen, "root", {.unit = "a;reboot .service"}}),
       kAlice,
       {"systemctl stop a\\x3breboot\\x20.service"}},
      {"services in one process",
       HeldBy({1234, "svchost.exe", HoldKind::kOpen, "SYSTEM", {.services = {"A", "Spooler"}}}),
       kRoot,
       {"sc stop A", "sc stop Spooler"}},
      {"the kernel console",
       HeldBy({std::nullopt, "", HoldKind::kConsole}),
       kRoot,
       {"the kernel writes its console to it: it is free once console= on the kernel's command "
        "line names another port"}},
      {"claims without a process",
       {false,
        BusyReason::kHeld,
        {{std::nullopt, "", HoldKind::kExclusive}, {std::nullopt, "", HoldKind::kUnknown}},
        {}},
       kRoot,
       {}},
      {"each holder in turn",
       {false, BusyReason::kHeld, {ModemManager(), {3246, "minicom", HoldKind::kOpen, "bob"}}, {}},
       kAlice,
       {"systemctl stop ModemManager.service", kIgnoreTag, "ask bob to quit minicom (3246)"}},
      {"denied, with the group that may",
       {false, BusyReason::kDenied, {}, "dialout"},
       kAlice,
       {"usermod -aG dialout alice (as root), then log in again; newgrp dialout in a shell spares "
        "logging out"}},
      {"denied, with no group to join", {false, BusyReason::kDenied, {}, {}}, kAlice, {}},
      {"a free port", {true, BusyReason::kUnknown, {}, {}}, kAlice, {}},
      {"gone", {false, BusyReason::kGone, {}, {}}, kAlice, {}},
  };
  // The row's description is printed on failure, because the compared lines alone may not tell
  // which row they came from.
  for (const Case& c : cases) {
    EXPECT_EQ(survey::FreeingLines(c.answer, c.asker), c.lines) << c.what;
  }
}

}  // namespace
