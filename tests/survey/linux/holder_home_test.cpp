// Who a holder is beyond its name: the unit or container its control group
// names, and the kernel's console, which no process shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "device_number.h"
#include "holder_printing.h"
#include "stand_ins.h"
#include "survey/freeing.h"
#include "survey/linux/port_probe.h"
#include "survey/linux/process_home.h"
#include "survey/linux/process_user.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using stand_ins::Pty;
using survey::BusyReason;
using survey::HolderRole;
using survey::HoldKind;
using survey::PortAnswer;
using survey::PortHolder;
using testing_support::TempDir;

// COM33, a pseudo-terminal listed as ttyUSB0, in a fixture sysfs.
class OnePort {
 public:
  // The listed name is a link to the pseudo-terminal, and the sysfs entry is made from the same
  // terminal, so both lead to one device.
  OnePort() {
    fs::create_symlink(pty_.slave(), Location());
    testing_support::AddTtyEntry(sysfs_.path(), "ttyUSB0", pty_.slave());
  }
  fs::path Location() const { return dev_.path() / "ttyUSB0"; }
  // The terminal itself, not the link. Holders open this path, so the probe has to match them to
  // the port through the device and not through the listed name.
  const fs::path& Node() const { return pty_.slave(); }
  const fs::path& TtyClass() const { return sysfs_.path(); }

  // Runs a whole pass for one port, with BeginPass before the probe and EndPass after it. A new
  // probe is made for each call, so nothing seen in one pass can reach the next.
  PortAnswer Probe(const fs::path& procDir, bool passive = false) const {
    survey::LinuxPortProbe probe(
        {{lockDir_.path()}, procDir, survey::linux_ports::kLongestLockList, sysfs_.path()});
    probe.SetPassive(passive);
    const survey::PortRecord port{33, "COM33", Location().string(), "ttyUSB0"};
    probe.BeginPass({port});
    PortAnswer answer = probe.Probe(port);
    probe.EndPass();
    return answer;
  }

 private:
  Pty pty_;
  TempDir sysfs_;
  TempDir dev_;
  // Stays empty, so that lock files on the machine running the test cannot add a holder.
  TempDir lockDir_;
};

// Control groups of the test's own, in the unified hierarchy, removed
// (innermost first) once their processes have gone.
class TestCgroups {
 public:
  // Why they cannot be made here; nothing when they can.
  static std::optional<std::string> Unavailable() {
    // To be asked before a TestCgroups is made: the constructor uses the mount point without
    // checking that there is one.
    if (::geteuid() != 0) return "making control groups needs root";
    if (!Mount()) return "no unified (v2) control group hierarchy is mounted";
    return std::nullopt;
  }

  // The process id in the name keeps test runs going on at the same time out of each other's
  // groups.
  TestCgroups() : top_(*Mount() / ("quillmere-test-" + std::to_string(::getpid()))) {}
  ~TestCgroups() {
    // rmdir refuses a group that still has a process or a child group. Going backwards through the
    // list removes children before their parents.
    for (auto dir = made_.rbegin(); dir != made_.rend(); ++dir) ::rmdir(dir->c_str());
  }
  // A copy would try to remove the same groups a second time.
  TestCgroups(const TestCgroups&) = delete;
  TestCgroups& operator=(const TestCgroups&) = delete;

  // Makes <top>/<path> and moves `pid` into it; what failed, if anything.
  std::optional<std::string> Place(pid_t pid, const fs::path& path) {
    // Each level is made before the next part is added, and the last one after the loop. For
    // system.slice/ModemManager.service that means the top, then system.slice, then the service's
    // own group.
    fs::path dir = top_;
    for (const fs::path& part : path) {
      if (!Made(dir)) return "could not make " + dir.string() + ": " + std::strerror(errno);
      dir /= part;
    }
    if (!Made(dir)) return "could not make " + dir.string() + ": " + std::strerror(errno);
    std::ofstream procs(dir / "cgroup.procs");
    // The kernel accepts or refuses the move when the write reaches it. Without the flush the
    // number would still be in the stream's buffer, and the check below would pass whatever
    // happened.
    procs << pid << std::flush;
    if (!procs) return "could not move a process into " + dir.string();
    return std::nullopt;
  }

 private:
  static std::optional<fs::path> Mount() {
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, type;
    std::string rest;
    // The first three fields of a line are read as words and getline drops the rest, so the next
    // turn starts on a new line. The first cgroup2 mount wins.
    while (mounts >> device >> point >> type && std::getline(mounts, rest)) {
      if (type == "cgroup2") return fs::path(point);
    }
    return std::nullopt;
  }
  bool Made(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0755) == 0) {
      made_.push_back(dir);
      return true;
    }
    // A group that is already there counts as made but is not recorded: the second Place shares
    // the top and system.slice with the first, and they must be removed once. On other errors
    // errno is left for the caller's message.
    return errno == EEXIST;
  }

  fs::path top_;
  // In order of creation, so a parent comes before its children; the destructor relies on this.
  std::vector<fs::path> made_;
};

// A full id of 64 digits. The holder is expected to show its first twelve, 4f1b2a9c3d7e, which is
// also what docker stop is given.
constexpr const char* kContainerId =
    "4f1b2a9c3d7e8f60a1b2c3d4e5f60718293a4b5c6d7e8f9012a3b4c5d6e7f809";

// A port held by a modem manager's service and by a program in a container
// is told with each one's unit or container, and what would stop each.
TEST(HolderHome, AHolderInAServicesGroupOrAContainersIsToldSoWithWhatStopsIt) {
  if (const auto why = TestCgroups::Unavailable()) GTEST_SKIP() << *why;
  const OnePort port;
  TestCgroups cgroups;  // before the holders, so that they are gone before it
  std::vector<stand_ins::Child> holders;
  holders.push_back(
      stand_ins::HoldPort(port.Node(), stand_ins::Hold::kOpen, false, "ModemManager"));
  holders.push_back(stand_ins::HoldPort(port.Node(), stand_ins::Hold::kOpen, false, "picocom"));
  const pid_t service = holders[0].pid();
  const pid_t contained = holders[1].pid();
  const std::string scope = std::string("docker-") + kContainerId + ".scope";
  for (const auto& [pid, path] : {std::pair{service, fs::path("system.slice/ModemManager.service")},
                                  std::pair{contained, fs::path("system.slice") / scope}}) {
    // Root alone may not be enough, for instance inside a container, so a refusal here skips the
    // test and does not fail it.
    if (const auto failed = cgroups.Place(pid, path)) {
      GTEST_SKIP() << "the control groups cannot be made here: " << *failed;
    }
  }

  // The real /proc, since the holders are real processes in real groups.
  const PortAnswer answer = port.Probe("/proc");
  const std::string user = survey::linux_ports::UserName(::getuid());
  PortHolder serviceHolder{service,
                           "ModemManager",
                           HoldKind::kOpen,
                           user,
                           {.unit = "ModemManager.service"},
                           HolderRole::kModemManager};
  PortHolder containedHolder{contained,
                             "picocom",
                             HoldKind::kOpen,
                             user,
                             {.container = "4f1b2a9c3d7e", .runtime = "docker"}};
  std::vector<PortHolder> expected = {serviceHolder, containedHolder};
  // Holders are expected by ascending process id. The child started second usually has the higher
  // id, but ids wrap around, so the order is checked and not assumed.
  if (contained < service) std::swap(expected[0], expected[1]);
  EXPECT_FALSE(answer.free);
  EXPECT_EQ(answer.reason, BusyReason::kHeld);
  EXPECT_EQ(answer.holders, expected);
  EXPECT_EQ(survey::HolderText(serviceHolder),
            "ModemManager (" + std::to_string(service) + ", open, user " + user +
                ", modem manager, service ModemManager.service)");
  EXPECT_EQ(survey::HolderText(containedHolder), "picocom (" + std::to_string(contained) +
                                                     ", open, user " + user +
                                                     ", container docker 4f1b2a9c3d7e)");

  std::vector<std::string> freeing = {
      "systemctl stop ModemManager.service",
      "ModemManager leaves alone a device that udev tags ID_MM_DEVICE_IGNORE=1"};
  // Advice follows the order of the holders, so the container's line goes before or after the
  // service's two lines as a block and never between them.
  freeing.insert(contained < service ? freeing.begin() : freeing.end(), "docker stop 4f1b2a9c3d7e");
  EXPECT_EQ(survey::FreeingLines(answer, survey::ThisUser()), freeing);
}

// A fixture /proc with one process that has COM33 open, and whatever
// stands in its cgroup file.
class FixtureProc {
 public:
  static constexpr pid_t kHolder = 9999999;  // beyond any pid the kernel hands out

  explicit FixtureProc(const OnePort& port) {
    fs::create_directories(proc_.path() / "self");
    fs::create_directories(proc_.path() / "1");
    fs::create_directories(Process() / "fd");
    // Mimics the kernel's own link for an open descriptor, which is how this process comes to
    // count as a holder.
    fs::create_symlink(port.Node(), Process() / "fd" / "3");
    std::ofstream(Process() / "comm") << "opener\n";
    std::ofstream(proc_.path() / "locks");  // read whole, it shows no lock
  }
  const fs::path& Dir() const { return proc_.path(); }
  fs::path Process() const { return proc_.path() / std::to_string(kHolder); }
  // Not created by the constructor, so that a case can put a file, a link, a FIFO or a directory
  // here, or leave it out.
  fs::path Cgroup() const { return Process() / "cgroup"; }

 private:
  TempDir proc_;
};

TEST(HolderHome, AHolderWhoseCgroupFileIsUnreadableOrStrangeIsToldAsAnyOther) {
  // The form of a line in the unified hierarchy: hierarchy 0, no controllers, then the group's
  // path.
  const std::string service = "0::/system.slice/ModemManager.service\n";
  struct Case {
    const char* what;
    std::function<void(const FixtureProc&)> make;
    survey::HolderHome home;
  };
  // Outside the fixture /proc, and alive for the whole loop because a case's link points into it.
  const TempDir elsewhere;
  const Case cases[] = {
      {"a readable file, which the others are measured against",
       [&](const FixtureProc& proc) { std::ofstream(proc.Cgroup()) << service; },
       {.unit = "ModemManager.service"}},
      {"none", [](const FixtureProc&) {}, {}},
      {"a link to a file that names a service, which is not followed",
       [&](const FixtureProc& proc) {
         // The target would give a valid unit if it were read, so an empty home shows that the
         // link itself was refused.
         std::ofstream(elsewhere.path() / "cgroup") << service;
         fs::create_symlink(elsewhere.path() / "cgroup", proc.Cgroup());
       },
       {}},
      {"a FIFO that nobody writes, which is not waited on",
       [](const FixtureProc& proc) { ::mkfifo(proc.Cgroup().c_str(), 0644); },
       {}},
      {"a directory", [](const FixtureProc& proc) { fs::create_directory(proc.Cgroup()); }, {}},
      {"bytes of no kernel's",
       [](const FixtureProc& proc) {
         std::ofstream(proc.Cgroup(), std::ios::binary)
             << std::string("\0\xff\n::\n0:\x1b[2J:/x.service\n", 20);
       },
       {}},
      {"a list longer than any kernel writes, a service named first",
       [&](const FixtureProc& proc) {
         // The valid line comes first, so reading up to a limit and using what was found would
         // give a unit. An empty home shows that an overlong file is dropped whole.
         std::ofstream(proc.Cgroup()) << service << std::string(20000, '\n');
       },
       {}},
  };
  const OnePort port;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FixtureProc proc(port);
    c.make(proc);
    // Just the home, and the role worked out from it, depend on the case. A bad cgroup file may
    // cost the holder its unit but not its place in the answer.
    const PortHolder expected{FixtureProc::kHolder,
                              "opener",
                              HoldKind::kOpen,
                              "",
                              c.home,
                              survey::linux_ports::RoleOf("opener", c.home)};
    const PortAnswer answer = port.Probe(proc.Dir());
    EXPECT_EQ(answer.reason, BusyReason::kHeld);
    EXPECT_EQ(answer.holders, std::vector<PortHolder>{expected});
  }
}

// The kernel writes its console to the ports its console/active names,
// which no process, lock or descriptor shows.
TEST(HolderHome, ThePortTheKernelsConsoleIsOnIsHeldByTheConsole) {
  // The console has no process id and no name, so its kind is all there is to recognise it by.
  const PortHolder console{std::nullopt, "", HoldKind::kConsole};
  struct Case {
    const char* what;
    std::optional<std::string> active;  // console/active's text; nothing: no such file
    bool linked = false;                // a link in its place, to a file of that text
    bool heldByConsole;
  };
  // The file lists names separated by spaces, and one of them must equal the port's whole name:
  // "ttyUSB" does not claim ttyUSB0.
  const Case cases[] = {
      {"the console alone", "ttyUSB0\n", false, true},
      {"one of several consoles", "tty0 ttyUSB0\n", false, true},
      {"another port's console", "tty0 ttyS0\n", false, false},
      {"a name that only begins like the port's", "ttyUSB\n", false, false},
      {"no console file", std::nullopt, false, false},
      {"a link in its place, which is not followed", "ttyUSB0\n", true, false},
  };
  // Both modes must agree, as the console's claim is read from sysfs and does not depend on
  // opening the port.
  for (const bool passive : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (passive ? ", passive" : ""));
      const OnePort port;
      const TempDir elsewhere;
      const FixtureProc proc(port);
      // Without this the opener would keep the port busy, and the rows that expect it free could
      // not pass.
      fs::remove(proc.Process() / "fd" / "3");  // nobody has the port open
      if (c.active) {
        const fs::path dir = port.TtyClass() / "console";
        fs::create_directories(dir);
        // The file behind the link names this very port, so a free answer shows that the link was
        // not followed.
        if (c.linked) {
          std::ofstream(elsewhere.path() / "active") << *c.active;
          fs::create_symlink(elsewhere.path() / "active", dir / "active");
        } else {
          std::ofstream(dir / "active") << *c.active;
        }
      }
      const PortAnswer answer = port.Probe(proc.Dir(), passive);
      if (c.heldByConsole) {
        EXPECT_FALSE(answer.free);
        EXPECT_EQ(answer.reason, BusyReason::kHeld);
        EXPECT_EQ(answer.holders, std::vector<PortHolder>{console});
      } else {
        // On failure the reason is printed, which tells what was wrongly taken for a holder.
        EXPECT_TRUE(answer.free) << survey::ReasonText(answer);
      }
    }
  }
}

}  // namespace
