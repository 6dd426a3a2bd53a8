/*
 * Checks, on literal text, how a process is placed and named from what the kernel says about it. A
 * cgroup list goes into ParseCgroupList, and the HolderHome that comes out holds a unit or a
 * container, or stays empty. RoleOf then weighs such a home against the process's command to tell
 * modem managers and login prompts from ordinary programs. A separate test matches port names from
 * sysfs against the list of kernel consoles.
 */
#include "survey/linux/process_home.h"

#include <gtest/gtest.h>

#include <string>

#include "holder_printing.h"
#include "survey/linux/kernel_console.h"

namespace {

using survey::HolderHome;
using survey::HolderRole;
using survey::linux_ports::ParseCgroupList;

// Sixty-four hexadecimal digits, the full length at which a name is taken for a container ID.
// Homes are expected to carry only the first twelve, here "4f1b2a9c3d7e".
constexpr const char* kDockerId =
    "4f1b2a9c3d7e8f60a1b2c3d4e5f60718293a4b5c6d7e8f9012a3b4c5d6e7f809";

// Builds the list of a machine that mounts the old hierarchies and the unified one together. The
// service manager's line comes before the "0::" line, so a parser that simply took the first
// usable path would fail the case where the two name different units. The memory line carries a
// group whose hexadecimal name must not pass for a container.
std::string Hybrid(const std::string& systemdPath, const std::string& unifiedPath) {
  return "12:memory:/process_api/b4a72c1e3a946e2929fccf0a6c2ab4ba\n"
         "11:devices:/\n"
         "1:name=systemd:" +
         systemdPath + "\n0::" + unifiedPath + "\n";
}

TEST(CgroupList, TellsTheUnitOrContainerAProcessRunsIn) {
  struct Case {
    const char* what;
    std::string text;
    // Fields a row leaves out keep their defaults, so {} demands that neither a unit nor a
    // container was found.
    HolderHome home;
  };
  // A std::string, because the rows join it to literals with +, which two plain character pointers
  // don't allow.
  const std::string docker = kDockerId;
  const Case cases[] = {
      {"a system service",
       "0::/system.slice/ModemManager.service\n",
       {.unit = "ModemManager.service"}},
      {"a getty on a port",
       "0::/system.slice/system-serial\\x2dgetty.slice/serial-getty@ttyS0.service\n",
       {.unit = "serial-getty@ttyS0.service"}},
      {"a login session",
       "0::/user.slice/user-1000.slice/session-2.scope\n",
       {.unit = "session-2.scope"}},
      {"a terminal's scope under the user's manager",
       "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
       "vte-spawn-0c1d2e3f.scope\n",
       {.unit = "vte-spawn-0c1d2e3f.scope", .userUnit = true}},
      {"a user's own service",
       "0::/user.slice/user-1000.slice/user@1000.service/app.slice/serial-bridge.service\n",
       {.unit = "serial-bridge.service", .userUnit = true}},
      {"a service that split itself below its unit",
       "0::/system.slice/brltty.service/payload\n",
       {.unit = "brltty.service"}},
      {"docker, through the service manager",
       "0::/system.slice/docker-" + docker + ".scope\n",
       {.container = "4f1b2a9c3d7e", .runtime = "docker"}},
      {"docker, on its own",
       "0::/docker/" + docker + "\n",
       {.container = "4f1b2a9c3d7e", .runtime = "docker"}},
      {"podman",
       "0::/machine.slice/libpod-" + docker + ".scope/container\n",
       {.container = "4f1b2a9c3d7e", .runtime = "podman"}},
      {"podman's own groups",
       "0::/libpod_parent/libpod-" + docker + "\n",
       {.container = "4f1b2a9c3d7e", .runtime = "podman"}},
      {"containerd under Kubernetes",
       "0::/kubepods.slice/kubepods-besteffort.slice/kubepods-besteffort-pod1.slice/"
       "cri-containerd-" +
           docker + ".scope\n",
       {.container = "4f1b2a9c3d7e", .runtime = "containerd"}},
      {"podman's watcher is outside the container",
       "0::/machine.slice/libpod-conmon-" + docker + ".scope\n",
       {.unit = "libpod-conmon-" + docker + ".scope"}},
      {"the older layout: the service manager's hierarchy",
       Hybrid("/system.slice/ModemManager.service", "/"),
       {.unit = "ModemManager.service"}},
      {"the older layout: docker in a controller's hierarchy alone",
       "4:memory:/docker/" + docker + "\n3:cpu:/docker/" + docker + "\n",
       {.container = "4f1b2a9c3d7e", .runtime = "docker"}},
      {"the unified hierarchy is preferred",
       Hybrid("/system.slice/cron.service", "/system.slice/ModemManager.service"),
       {.unit = "ModemManager.service"}},
      {"the root: nothing", Hybrid("/", "/"), {}},
      {"a sandbox's own group names no container",
       "4:memory:/process_api/b4a72c1e3a946e2929fccf0a6c2ab4ba\n0::/\n",
       {}},
      {"slices alone name no unit", "0::/user.slice/user-1000.slice\n", {}},
      {"an ID of the wrong length", "0::/docker/4f1b2a9c\n", {}},
      {"an ID that is not hexadecimal",
       "0::/system.slice/docker-" + std::string(64, 'z') + ".scope\n",
       {.unit = "docker-" + std::string(64, 'z') + ".scope"}},
      {"a name no service manager makes", "0::/system.slice/Modem Manager\x1b[2J.service\n", {}},
      {"a name longer than any unit's", "0::/" + std::string(300, 'a') + ".service\n", {}},
      {"lines of no kernel's form",
       "garbage\n:0::/x.service\n0:/y.service\n0::relative/z.service\n\n",
       {}},
      {"empty", "", {}},
      {"no final newline",
       "0::/system.slice/ModemManager.service",
       {.unit = "ModemManager.service"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCgroupList(c.text), c.home) << c.what;
}

// The command is compared whole, so "agettyx" stays an ordinary program. A getty unit makes
// "login" a login prompt only when the system's manager runs it: with userUnit set, the same unit
// name proves nothing, since users name their own units.
TEST(CgroupList, AGettyOrAModemManagerIsKnownByItsCommandOrUnit) {
  struct Case {
    const char* command;
    HolderHome home;
    HolderRole role;
  };
  const Case cases[] = {
      {"ModemManager", {}, HolderRole::kModemManager},
      {"some-helper", {.unit = "ModemManager.service"}, HolderRole::kModemManager},
      {"agetty", {}, HolderRole::kLoginPrompt},
      {"login", {.unit = "serial-getty@ttyS0.service"}, HolderRole::kLoginPrompt},
      {"login", {.unit = "getty@tty1.service"}, HolderRole::kLoginPrompt},
      {"login", {.unit = "serial-getty@ttyS0.service", .userUnit = true}, HolderRole::kProgram},
      {"minicom", {.unit = "session-2.scope"}, HolderRole::kProgram},
      {"agettyx", {}, HolderRole::kProgram},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(survey::linux_ports::RoleOf(c.command, c.home), c.role) << c.command;
  }
}

// Names must match in full, so "ttyS" is not found through "ttyS0". A slash in a device name
// appears in sysfs as an exclamation mark, which is why "ttyUSB!0" has to match the console
// "ttyUSB/0".
TEST(KernelConsole, ThePortsItNamesAreTheConsoles) {
  const std::vector<std::string> consoles = {"tty0", "ttyS0", "ttyUSB/0"};
  EXPECT_TRUE(survey::linux_ports::IsConsole(consoles, "ttyS0"));
  EXPECT_TRUE(survey::linux_ports::IsConsole(consoles, "ttyUSB!0")) << "sysfs's / is its !";
  EXPECT_FALSE(survey::linux_ports::IsConsole(consoles, "ttyS1"));
  EXPECT_FALSE(survey::linux_ports::IsConsole(consoles, "ttyS"));
  EXPECT_FALSE(survey::linux_ports::IsConsole({}, "ttyS0"));
}

}  // namespace
