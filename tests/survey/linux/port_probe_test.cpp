#include "survey/linux/port_probe.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "device_number.h"
#include "held_opens.h"
#include "holder_printing.h"
#include "scripted_calls.h"
#include "stand_ins.h"
#include "survey/availability.h"
#include "survey/linux/process_user.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using stand_ins::Child;
using stand_ins::Hold;
using stand_ins::Pty;
using survey::BusyReason;
using survey::HoldKind;
using survey::LinuxPortProbe;
using survey::LinuxProbeRoots;
using survey::PortHolder;
using testing_support::TempDir;

// COM33 is ttyUSB0 in the numbering, so the probe looks for <devDir>/ttyUSB0.
constexpr const char* kPort = "COM33";
constexpr const char* kKernelName = "ttyUSB0";

enum class Identity { kCurrentUser, kNobody };

void PrintTo(Identity who, std::ostream* out) {
  *out << (who == Identity::kNobody ? "nobody" : "the current user");
}

// A directory that the unprivileged user may read too.
void Readable(const TempDir& dir) {
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
}

std::string PaddedPid(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

std::string BinaryPid(pid_t pid) {
  const std::int32_t value = pid;
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// A probe's answer about one port, and who it said holds it.
struct Verdict {
  bool free = false;
  BusyReason reason = BusyReason::kUnknown;  // when not free
  std::vector<PortHolder> holders;  // without "unknown holder", which depends on the machine
  bool unknownHolder = false;       // whether "unknown holder" ended the list
  std::string group;

  // One line for the verdict, one per holder: how an unprivileged probe,
  // which runs in a child, hands its verdict back.
  std::string Serialized() const {
    std::ostringstream text;
    text << free << ' ' << static_cast<int>(reason) << ' ' << unknownHolder << ' '
         << (group.empty() ? "-" : group) << '\n';
    for (const PortHolder& holder : holders) {
      text << holder.pid.value_or(0) << '\t' << static_cast<int>(holder.how) << '\t' << holder.user
           << '\t' << holder.command << '\n';
    }
    return text.str();
  }
  static Verdict Parse(const std::string& serialized) {
    std::istringstream text(serialized);
    Verdict verdict;
    int reason = 0;
    text >> verdict.free >> reason >> verdict.unknownHolder >> verdict.group >> std::ws;
    verdict.reason = static_cast<BusyReason>(reason);
    if (verdict.group == "-") verdict.group.clear();
    std::string line;
    while (std::getline(text, line)) {
      std::istringstream fields(line);
      int pid = 0;
      int how = 0;
      fields >> pid >> how;
      fields.get();  // the tab before the user
      std::string user;
      std::getline(fields, user, '\t');
      std::string command;
      std::getline(fields, command);
      verdict.holders.push_back({pid == 0 ? std::nullopt : std::optional<int>(pid), command,
                                 static_cast<HoldKind>(how), user});
    }
    return verdict;
  }
};

// What runs each holder comes from the machine's own control groups (a
// desktop session's scope, say), which these tests neither set nor check;
// holder_home_test does.
std::vector<PortHolder> WithoutHomes(std::vector<PortHolder> holders) {
  for (PortHolder& holder : holders) {
    holder.home = {};
    holder.role = survey::HolderRole::kProgram;
  }
  return holders;
}

Verdict Ask(LinuxPortProbe& probe, const survey::PortRecord& port) {
  Verdict verdict;
  probe.BeginPass({port});
  const survey::PortAnswer answer = probe.Probe(port);
  probe.EndPass();
  verdict.free = answer.free;
  verdict.reason = answer.free ? BusyReason::kUnknown : answer.reason;
  verdict.group = answer.group;
  verdict.holders = WithoutHomes(answer.holders);
  if (!verdict.holders.empty() && verdict.holders.back().how == HoldKind::kUnknown) {
    verdict.unknownHolder = true;
    verdict.holders.pop_back();
  }
  return verdict;
}

// One port, listed as COM33, and whatever else holds or claims it. The
// holders run as the same user as the probe unless told otherwise, as the
// programs a user starts would; lock files name processes of the current
// user, so an unprivileged probe must treat a process it may not signal as
// alive.
class Scene {
 public:
  explicit Scene(Identity probeAs, Identity holdersAs) : probeAs_(probeAs), holdersAs_(holdersAs) {
    fs::create_symlink(pty_.slave(), Port());
    testing_support::AddTtyEntry(sysfs_.path(), kKernelName, pty_.slave());
    Readable(sysfs_);
    Readable(devDir_);
    for (const TempDir& dir : lockDirs_) Readable(dir);
    Readable(emptyProc_);
  }
  explicit Scene(Identity who) : Scene(who, who) {}

  fs::path Port() const { return devDir_.path() / kKernelName; }

  // Another name for the same device, as /dev/serial/by-id/… is.
  fs::path AnotherPath() const {
    const fs::path link = devDir_.path() / "usb-Vendor_Device_0001-if00-port0";
    if (!fs::is_symlink(link)) fs::create_symlink(pty_.slave(), link);
    return link;
  }

  void Hold(stand_ins::Hold how, const fs::path& through) {
    const bool asNobody = holdersAs_ == Identity::kNobody;
    Started(stand_ins::HoldPort(through, how, asNobody), stand_ins::CommandOf(how),
            asNobody ? stand_ins::kNobody : ::getuid());
  }

  // In the last lock directory, so that every one of them must be looked in.
  fs::path LockFile() const {
    return lockDirs_.back().path() / (std::string("LCK..") + kKernelName);
  }
  void WriteLockFile(const std::string& contents) {
    const fs::path file = LockFile();
    std::ofstream(file, std::ios::binary) << contents;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  }

  pid_t LivePid() {
    Started(stand_ins::Sleeper(), stand_ins::kSleeperCommand, ::getuid());
    return started_.back().pid;
  }

  // Every process the scene started lets go, as a program closing ends its
  // claims: killed, and reaped.
  void ReleaseAll() { processes_.clear(); }

  // The pid of the process the scene started `index`-th.
  pid_t PidOf(std::size_t index) const { return started_.at(index).pid; }

  // Hands the probe an empty /proc, as another mount over it would: no
  // process can be looked into, so no port may be called free.
  void HideProc() { procHidden_ = true; }

  // Bytes arriving on the port, and how many still wait to be read.
  void Send(std::string_view bytes) { pty_.Send(bytes); }
  int Waiting() const { return pty_.Waiting(); }

  // A link planted under the port's lock file name, leading into the port.
  void PlantLockLink() {
    fs::create_symlink(pty_.slave(),
                       lockDirs_.back().path() / (std::string("LCK..") + kKernelName));
  }

  // Another character device under the port's name, as a node bound over
  // it would be: it opens, but it is not the port.
  void PutAnotherDeviceInPlace() {
    fs::remove(Port());
    fs::create_symlink("/dev/zero", Port());
  }

  std::string GroupName() const {
    struct stat node {};
    if (::stat(pty_.slave().c_str(), &node) != 0) stand_ins::ThrowErrno("stat");
    const group* owner = ::getgrgid(node.st_gid);
    return owner != nullptr ? owner->gr_name : std::to_string(node.st_gid);
  }

  // Only root and the group may open the port.
  void RestrictToGroup() {
    fs::permissions(pty_.slave(), fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::group_write);
  }

  // Points the port's name at nothing. Closing the pty would not do: the
  // kernel hands its number to the next pty opened anywhere, at once.
  void Unplug() {
    fs::remove(Port());
    fs::create_symlink(devDir_.path() / "unplugged", Port());
  }

  // What can stand under a port's name once its device has gone: a file
  // that root wrote to the name, a FIFO, a directory.
  enum class Stand { kFile, kFifo, kDirectory };
  void ReplaceWith(Stand what) {
    fs::remove(Port());
    switch (what) {
      case Stand::kFile:
        std::ofstream(Port()) << "written while unplugged\n";
        fs::permissions(Port(), fs::perms::all);
        break;
      case Stand::kFifo:
        if (::mkfifo(Port().c_str(), 0666) != 0) stand_ins::ThrowErrno("mkfifo");
        fs::permissions(Port(), fs::perms::all);
        break;
      case Stand::kDirectory:
        fs::create_directory(Port());
        break;
    }
  }

  // Only root may open the port, as a node of the dialout group is to
  // anyone outside it.
  void RestrictToRoot() {
    fs::permissions(pty_.slave(), fs::perms::owner_read | fs::perms::owner_write);
  }

  // The verdict of one pass over the port, as the user asking sees it.
  Verdict Probe(bool passive = false) {
    const LinuxProbeRoots roots{.lockDirs = {lockDirs_.front().path(), lockDirs_.back().path()},
                                .procDir = procHidden_ ? emptyProc_.path() : fs::path("/proc"),
                                .ttyClassDir = sysfs_.path()};
    const auto pass = [this, roots, passive] {
      LinuxPortProbe probe(roots);
      probe.SetPassive(passive);
      return Ask(probe, {33, kPort, Port().string(), kKernelName});
    };
    if (probeAs_ == Identity::kCurrentUser) return pass();

    return Verdict::Parse(
        stand_ins::RunInChild(/*asNobody=*/true, [&] { return pass().Serialized(); }));
  }

 private:
  struct StartedProcess {
    pid_t pid;
    std::string command;
    uid_t user;
  };
  void Started(Child child, const char* command, uid_t user) {
    started_.push_back({child.pid(), command, user});
    processes_.push_back(std::move(child));
  }

 public:
  // Who a case expects to be named: the index of a process the scene
  // started, or nobody in particular.
  static constexpr int kNoOne = -1;
  struct Held {
    int who;
    HoldKind how;
  };

  // The holders a report names, ordered as the probe orders them: named
  // processes by pid, then claims without an owner.
  std::vector<PortHolder> Expected(const std::vector<Held>& held) const {
    std::vector<PortHolder> named;
    std::vector<PortHolder> unowned;
    for (const Held& h : held) {
      if (h.who == kNoOne) {
        unowned.push_back({std::nullopt, {}, h.how});
      } else {
        const StartedProcess& process = started_.at(static_cast<std::size_t>(h.who));
        named.push_back({static_cast<int>(process.pid), process.command, h.how,
                         survey::linux_ports::UserName(process.user)});
      }
    }
    std::sort(named.begin(), named.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    named.insert(named.end(), unowned.begin(), unowned.end());
    return named;
  }

 private:
  Identity probeAs_;
  Identity holdersAs_;
  Pty pty_;
  TempDir devDir_;
  std::array<TempDir, 2> lockDirs_;
  TempDir emptyProc_;
  TempDir sysfs_;  // its tty class
  bool procHidden_ = false;
  std::vector<StartedProcess> started_;
  std::vector<Child> processes_;  // last, so they are gone before the port is
};

using Held = Scene::Held;
constexpr int kNoOne = Scene::kNoOne;

// What a probe says of the port, opening it and in passive mode: free, or
// why not and who holds it.
struct Answer {
  bool free;
  BusyReason reason;
  std::vector<Held> holders;
};
constexpr Answer kFree{true, BusyReason::kUnknown, {}};
Answer HeldBy(std::vector<Held> holders) { return {false, BusyReason::kHeld, std::move(holders)}; }
const Answer kGone{false, BusyReason::kGone, {}};
const Answer kUnseen{false, BusyReason::kUnknown, {}};

struct Case {
  const char* what;
  void (*arrange)(Scene&);
  Answer opening;
  Answer passive;
};

const Case kCases[] = {
    {"nothing holds it", [](Scene&) {}, kFree, kFree},
    // With /proc hidden, the lock is seen only by trying it, which names no
    // owner; passive mode tries nothing, and may not call the port free on
    // what it could not see.
    {"another process holds an flock on it, with /proc hidden",
     [](Scene& s) {
       s.HideProc();
       s.Hold(Hold::kFlock, s.Port());
     },
     HeldBy({{kNoOne, HoldKind::kFlock}}), kUnseen},
    // Run as root, the probe's own open passes exclusive mode, so only asking
    // for it tells; run unprivileged, the open is refused.
    {"another process set exclusive mode on it, with /proc hidden",
     [](Scene& s) {
       s.HideProc();
       s.Hold(Hold::kExclusive, s.Port());
     },
     HeldBy({{kNoOne, HoldKind::kExclusive}}), kUnseen},
    {"another process holds an flock on it", [](Scene& s) { s.Hold(Hold::kFlock, s.Port()); },
     HeldBy({{0, HoldKind::kFlock}}), HeldBy({{0, HoldKind::kFlock}})},
    // Exclusive mode can only be asked of an open port.
    {"another process set exclusive mode on it",
     [](Scene& s) { s.Hold(Hold::kExclusive, s.Port()); }, HeldBy({{0, HoldKind::kExclusive}}),
     HeldBy({{0, HoldKind::kOpen}})},
    {"another process has it open under another name",
     [](Scene& s) { s.Hold(Hold::kOpen, s.AnotherPath()); }, HeldBy({{0, HoldKind::kOpen}}),
     HeldBy({{0, HoldKind::kOpen}})},
    // Shows that the row above is found through /proc, and that a pass that
    // cannot read /proc does not call the port free.
    {"another process has it open under another name, with /proc hidden",
     [](Scene& s) {
       s.HideProc();
       s.Hold(Hold::kOpen, s.AnotherPath());
     },
     kUnseen, kUnseen},
    {"nothing holds it, with /proc hidden", [](Scene& s) { s.HideProc(); }, kUnseen, kUnseen},
    // Its descriptors show only under the threads that are left.
    {"a process whose first thread has ended has it open",
     [](Scene& s) { s.Hold(Hold::kOpenLeaderGone, s.Port()); }, HeldBy({{0, HoldKind::kOpen}}),
     HeldBy({{0, HoldKind::kOpen}})},
    // Which of two openers set exclusive mode cannot be told.
    {"two processes have it open and one set exclusive mode",
     [](Scene& s) {
       s.Hold(Hold::kOpen, s.Port());
       s.Hold(Hold::kExclusive, s.AnotherPath());
     },
     HeldBy({{0, HoldKind::kOpen}, {1, HoldKind::kOpen}, {kNoOne, HoldKind::kExclusive}}),
     HeldBy({{0, HoldKind::kOpen}, {1, HoldKind::kOpen}})},
    {"a lock file names a live process", [](Scene& s) { s.WriteLockFile(PaddedPid(s.LivePid())); },
     HeldBy({{0, HoldKind::kLockFile}}), HeldBy({{0, HoldKind::kLockFile}})},
    {"a lock file in the binary form names a live process",
     [](Scene& s) { s.WriteLockFile(BinaryPid(s.LivePid())); }, HeldBy({{0, HoldKind::kLockFile}}),
     HeldBy({{0, HoldKind::kLockFile}})},
    // Named once, by the stronger claim.
    {"a lock file names the process that has it open",
     [](Scene& s) {
       s.Hold(Hold::kOpen, s.Port());
       s.WriteLockFile(PaddedPid(s.PidOf(0)));
     },
     HeldBy({{0, HoldKind::kLockFile}}), HeldBy({{0, HoldKind::kLockFile}})},
    {"a lock file names a process that has ended",
     [](Scene& s) { s.WriteLockFile(PaddedPid(stand_ins::DeadPid())); }, kFree, kFree},
    // Anyone may plant a link in a lock directory; it is no lock.
    {"a link under the lock file's name leads into the port", [](Scene& s) { s.PlantLockLink(); },
     kFree, kFree},
    {"the port has gone since it was listed", [](Scene& s) { s.Unplug(); }, kGone, kGone},
    // Only the device the port is is the port: what opens in its place is not.
    {"a file stands where the port was", [](Scene& s) { s.ReplaceWith(Scene::Stand::kFile); },
     kGone, kGone},
    {"a FIFO stands where the port was", [](Scene& s) { s.ReplaceWith(Scene::Stand::kFifo); },
     kGone, kGone},
    {"a directory stands where the port was",
     [](Scene& s) { s.ReplaceWith(Scene::Stand::kDirectory); }, kGone, kGone},
    {"another device stands where the port was", [](Scene& s) { s.PutAnotherDeviceInPlace(); },
     kGone, kGone},
};

class LinuxPortProbeAs : public testing::TestWithParam<Identity> {
 protected:
  void SetUp() override {
    if (GetParam() == Identity::kNobody && ::geteuid() != 0) {
      GTEST_SKIP() << "dropping to an unprivileged user needs root; the current user is "
                      "unprivileged already, so the CurrentUser run covers this";
    }
  }
};

TEST_P(LinuxPortProbeAs, TellsAFreePortFromOneHeldInEachWayAndWhoHoldsIt) {
  for (const Case& c : kCases) {
    for (const bool passive : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (passive ? ", passive" : ""));
      Scene scene(GetParam());
      c.arrange(scene);
      const Verdict verdict = scene.Probe(passive);
      const Answer& expected = passive ? c.passive : c.opening;
      EXPECT_EQ(verdict.free, expected.free);
      EXPECT_EQ(verdict.reason, expected.reason);
      EXPECT_EQ(verdict.holders, scene.Expected(expected.holders));
      // Whether processes we may not look into exist depends on the machine,
      // but they are offered as holders only of a port that others claim
      // and whose claimant was not found: never beside a process named.
      EXPECT_TRUE(!verdict.unknownHolder || !verdict.holders.empty());
      EXPECT_TRUE(!verdict.unknownHolder ||
                  std::none_of(verdict.holders.begin(), verdict.holders.end(),
                               [](const PortHolder& h) { return h.pid.has_value(); }));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, LinuxPortProbeAs,
                         testing::Values(Identity::kCurrentUser, Identity::kNobody),
                         [](const testing::TestParamInfo<Identity>& info) {
                           return info.param == Identity::kNobody ? "Nobody" : "CurrentUser";
                         });

// An unprivileged probe cannot read the descriptors of root's processes, but
// the kernel shows it every lock, with its owner. "unknown holder" stands for
// a claimant we could not find, so it is told only when none was: not beside
// the owner of a lock.
TEST(LinuxPortProbe, ProcessesItCannotLookIntoAreAnUnknownHolderOnlyWhereNoneIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "holding the port as another user needs root";
  struct Setting {
    const char* what;
    Hold how;
    bool passive;
    Answer expected;
    bool unknownHolder;
  };
  const Setting settings[] = {
      {"flock", Hold::kFlock, false, HeldBy({{0, HoldKind::kFlock}}), false},
      {"flock", Hold::kFlock, true, HeldBy({{0, HoldKind::kFlock}}), false},
      // The mode refuses our open, and its opener is among those hidden.
      {"exclusive mode", Hold::kExclusive, false, HeldBy({{kNoOne, HoldKind::kExclusive}}), true},
      // Passive mode cannot ask for exclusive mode, and sees nothing else.
      {"exclusive mode", Hold::kExclusive, true, kFree, false},
  };
  for (const Setting& s : settings) {
    SCOPED_TRACE(std::string(s.what) + (s.passive ? ", passive" : ", opening"));
    Scene held(Identity::kNobody, Identity::kCurrentUser);
    held.Hold(s.how, held.Port());
    const Verdict verdict = held.Probe(s.passive);
    EXPECT_EQ(verdict.free, s.expected.free);
    EXPECT_EQ(verdict.reason, s.expected.reason);
    EXPECT_EQ(verdict.holders, held.Expected(s.expected.holders));
    EXPECT_EQ(verdict.unknownHolder, s.unknownHolder);
  }
  for (const bool passive : {false, true}) {
    SCOPED_TRACE(passive ? "free, passive" : "free, opening");
    Scene free(Identity::kNobody, Identity::kCurrentUser);
    const Verdict none = free.Probe(passive);
    EXPECT_TRUE(none.free);
    EXPECT_TRUE(none.holders.empty());
    EXPECT_FALSE(none.unknownHolder) << "a free port has no holders, known or not";
  }
}

// A holder's name is whatever it set, up to the kernel's 15 characters: one
// that looks like the end of a holder and the start of another must reach
// the report whole, for --json to carry it as it is and a table to show its
// newline escaped.
TEST(LinuxPortProbe, AHoldersNameIsToldWhole) {
  constexpr const char* kDisguised = "evil\n(1, open)";
  for (const bool passive : {false, true}) {
    SCOPED_TRACE(passive ? "passive" : "opening");
    Scene scene(Identity::kCurrentUser);
    const Child holder = stand_ins::HoldPort(scene.Port(), Hold::kFlock, false, kDisguised);
    const Verdict verdict = scene.Probe(passive);
    ASSERT_EQ(verdict.holders.size(), 1u);
    EXPECT_EQ(verdict.holders[0].pid, holder.pid());
    EXPECT_EQ(verdict.holders[0].command, kDisguised);
    EXPECT_EQ(verdict.holders[0].how, HoldKind::kFlock);
  }
}

// A port the user may not open cannot be used by them, whoever else does or
// does not claim it; passive mode must tell that without opening it. Nobody
// holds it, so nobody is named.
TEST(LinuxPortProbe, APortTheUserMayNotOpenIsInUseAndSaysWhichGroupMay) {
  if (::geteuid() != 0) GTEST_SKIP() << "a port only another user may open needs root to set up";
  for (const bool passive : {false, true}) {
    for (const bool groupMay : {false, true}) {
      SCOPED_TRACE(std::string(passive ? "passive" : "opening") +
                   (groupMay ? ", its group may open it" : ", only its owner may"));
      Scene scene(Identity::kNobody);
      if (groupMay) {
        scene.RestrictToGroup();
      } else {
        scene.RestrictToRoot();
      }
      const Verdict verdict = scene.Probe(passive);
      EXPECT_FALSE(verdict.free);
      EXPECT_EQ(verdict.reason, BusyReason::kDenied);
      // A pty's group (tty, or root where devpts sets none) stands in for
      // a serial port's dialout.
      EXPECT_EQ(verdict.group, groupMay ? scene.GroupName() : "");
      EXPECT_TRUE(verdict.holders.empty());
      EXPECT_FALSE(verdict.unknownHolder);
    }
  }
}

// What a user who may rename in a directory on the way to a port can do:
// swap what the port's name leads to for /dev/null and back, over and over,
// so that a probe may look at one and open the other. Either the node itself
// changes place (a pty's node cannot leave devpts, so the directory it is
// mounted under is swapped instead) or the link that leads to it does.
enum class Swapped { kNode, kLink };

// Sets up the swap in a fresh mount namespace of the calling child and keeps
// swapping in a child of its own; `port` is the name the probe is to look up.
Child StartSwapping(Swapped what, const fs::path& slave, const fs::path& dir, fs::path& port) {
  fs::path one;
  fs::path other;
  if (what == Swapped::kNode) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      stand_ins::ThrowErrno("unshare");
    }
    one = dir / "a";
    other = dir / "b";
    fs::create_directories(one / "pts");
    fs::create_directories(other / "pts");
    if (::mount(slave.parent_path().c_str(), (one / "pts").c_str(), nullptr, MS_BIND, nullptr) != 0)
      stand_ins::ThrowErrno("mount");
    const fs::path decoy = other / "pts" / slave.filename();
    if (::mknod(decoy.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::chmod(decoy.c_str(), 0666) != 0) {
      stand_ins::ThrowErrno("mknod");
    }
    port = one / "pts" / slave.filename();
  } else {
    one = dir / kKernelName;
    other = dir / "decoy";
    fs::create_symlink(slave, one);
    fs::create_symlink("/dev/null", other);
    port = one;
  }
  for (const fs::path& p : {one, other, one.parent_path()}) {
    fs::permissions(p, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  }
  // Like every stand-in child, it ends with the child that started it.
  return Child::Start([one, other] {
    for (;;) {
      if (::renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) != 0)
        return 30;
    }
  });
}

// A port held in exclusive mode by a process the probe may not look into,
// or one only root may open, must never read "is free", whatever the probe
// opens or asks about in its place. The swapping goes on throughout, so each
// of the many probes may meet it between any two of its steps.
TEST(LinuxPortProbe, APortSwappedForAnotherDeviceUnderItsNameIsNeverFree) {
  if (::geteuid() != 0) GTEST_SKIP() << "swapping a node needs root, and so does hiding its holder";
  constexpr int kProbes = 1000;
  struct Setting {
    const char* what;
    Swapped swapped;
    bool passive;
  };
  const Setting settings[] = {
      {"the node, held in exclusive mode", Swapped::kNode, false},
      {"the link, held in exclusive mode", Swapped::kLink, false},
      // Passive mode opens nothing: the swap must not let it ask whether the
      // user may open the port of another node than it looked at.
      {"the node, only root may open it", Swapped::kNode, true},
      {"the link, only root may open it", Swapped::kLink, true},
  };
  for (const Setting& s : settings) {
    SCOPED_TRACE(std::string(s.what) + (s.passive ? ", passive" : ", opening"));
    Pty pty;
    TempDir dir;
    TempDir lockDir;
    Readable(dir);
    Readable(lockDir);
    std::optional<Child> holder;
    if (s.passive) {
      fs::permissions(pty.slave(), fs::perms::owner_read | fs::perms::owner_write);
    } else {
      holder.emplace(stand_ins::HoldPort(pty.slave(), Hold::kExclusive, false));
    }
    TempDir sysfs;
    Readable(sysfs);
    testing_support::AddTtyEntry(sysfs.path(), kKernelName, pty.slave());

    const std::string tally = stand_ins::RunInChild(/*asNobody=*/false, [&] {
      fs::path port;
      Child swapper = StartSwapping(s.swapped, pty.slave(), dir.path(), port);
      const survey::PortRecord listed{33, kPort, port.string(), kKernelName};
      const std::string answers = stand_ins::RunInChild(/*asNobody=*/true, [&] {
        LinuxPortProbe probe(
            {.lockDirs = {lockDir.path()}, .procDir = "/proc", .ttyClassDir = sysfs.path()});
        probe.SetPassive(s.passive);
        std::map<std::string, int> counts;
        for (int i = 0; i < kProbes; ++i) {
          const Verdict verdict = Ask(probe, listed);
          ++counts[verdict.free ? "free" : std::to_string(static_cast<int>(verdict.reason))];
        }
        std::string text;
        for (const auto& [answer, count] : counts) {
          text += answer + "=" + std::to_string(count) + " ";
        }
        return text;
      });
      // A swapper that stopped early would leave nothing proven.
      return ::waitpid(swapper.pid(), nullptr, WNOHANG) == 0 ? answers : "the swapper stopped";
    });
    EXPECT_EQ(tally.find("free="), std::string::npos) << tally;
    EXPECT_EQ(tally.find("stopped"), std::string::npos) << tally;
  }
}

// Puts /dev/null under the port's name at the moment the probe opens the
// port's lock file, which it reads after looking at the port and before
// opening it: the kernel holds that open until we let it go on, so the swap
// falls between the two every time.
Child SwapWhenTheLockFileIsRead(const Scene& scene) {
  const fs::path decoy = scene.Port().parent_path() / "decoy";
  fs::create_symlink("/dev/null", decoy);
  const int watch = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
  if (watch < 0) stand_ins::ThrowErrno("fanotify_init");
  if (::fanotify_mark(watch, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, scene.LockFile().c_str()) !=
      0) {
    ::close(watch);
    stand_ins::ThrowErrno("fanotify_mark");
  }
  Child swapper = Child::Start([&] {
    bool swapped = false;
    alignas(fanotify_event_metadata) char buffer[4096];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (; FAN_EVENT_OK(event, got); event = FAN_EVENT_NEXT(event, got)) {
        if (!swapped && ::rename(decoy.c_str(), scene.Port().c_str()) != 0) return 30;
        swapped = true;
        const fanotify_response allow{event->fd, FAN_ALLOW};
        if (::write(watch, &allow, sizeof allow) != sizeof allow) return 31;
        ::close(event->fd);
      }
    }
    return 32;
  });
  ::close(watch);
  return swapper;
}

// The same fault as above, met every time instead of now and then.
TEST(LinuxPortProbe, APortSwappedForAnotherDeviceAfterTheLookIsNeverFree) {
  if (::geteuid() != 0) GTEST_SKIP() << "watching opens needs root, and so does hiding the holder";
  for (const bool passive : {false, true}) {
    SCOPED_TRACE(passive ? "passive, only root may open it" : "opening, held in exclusive mode");
    Scene scene(Identity::kNobody, Identity::kCurrentUser);
    if (passive) {
      scene.RestrictToRoot();
    } else {
      scene.Hold(Hold::kExclusive, scene.Port());
    }
    scene.WriteLockFile(PaddedPid(stand_ins::DeadPid()));
    const Child swapper = SwapWhenTheLockFileIsRead(scene);
    const Verdict verdict = scene.Probe(passive);
    EXPECT_FALSE(verdict.free);
    // The open found /dev/null, which is not the port; asked without an
    // open, the node looked at is still the port, which we may not open.
    EXPECT_EQ(verdict.reason, passive ? BusyReason::kDenied : BusyReason::kGone);
    EXPECT_TRUE(fs::is_symlink(scene.Port()) && fs::read_symlink(scene.Port()) == "/dev/null")
        << "the swap did not happen, so this proves nothing";
  }
}

// COM33 and COM34, with a fixture /proc beside them.
class FixtureProc {
 public:
  FixtureProc() {
    fs::create_symlink(ports_[0].slave(), devDir_.path() / "ttyUSB0");
    fs::create_symlink(ports_[1].slave(), devDir_.path() / "ttyUSB1");
    testing_support::AddTtyEntry(sysfs_.path(), "ttyUSB0", ports_[0].slave());
    testing_support::AddTtyEntry(sysfs_.path(), "ttyUSB1", ports_[1].slave());
    // What every /proc of this system lists: its reader, and the first process.
    fs::create_directories(proc_.path() / "self");
    fs::create_directories(proc_.path() / "1");
  }

  // A process that appears in the fixture /proc with COM34 open.
  void AddHolderOfCom34() {
    // Beyond any pid the kernel hands out, so never ours.
    const fs::path fdDir = proc_.path() / "9999999" / "fd";
    fs::create_directories(fdDir);
    fs::create_symlink(ports_[1].slave(), fdDir / "3");
  }

  // A /proc/locks of `filler` bytes of locks on other files, then one on
  // COM33's node, held by a process beyond any pid the kernel hands out.
  static constexpr pid_t kCom33Locker = 9999998;
  void WriteLocksWithCom33Last(std::size_t filler) {
    std::string text;
    for (int n = 1; text.size() < filler; ++n) {
      text += std::to_string(n) + ": POSIX  ADVISORY  WRITE 9999997 00:00:" + std::to_string(n) +
              " 0 EOF\n";
    }
    struct stat node {};
    if (::stat(ports_[0].slave().c_str(), &node) != 0) stand_ins::ThrowErrno("stat");
    char line[128];
    std::snprintf(line, sizeof line, "0: FLOCK  ADVISORY  WRITE %d %02x:%02x:%lu 0 EOF\n",
                  static_cast<int>(kCom33Locker), major(node.st_dev), minor(node.st_dev),
                  static_cast<unsigned long>(node.st_ino));
    std::ofstream(proc_.path() / "locks") << text << line;
  }
  const fs::path& Com33() const { return ports_[0].slave(); }
  // Where a lock file on COM33 stands.
  fs::path Com33LockFile() const { return lockDir_.path() / "LCK..ttyUSB0"; }

  LinuxProbeRoots Roots(std::size_t lockListLimit = survey::linux_ports::kLongestLockList) const {
    return {{lockDir_.path()}, proc_.path(), lockListLimit, sysfs_.path()};
  }
  // The same ports, with this system's /proc: its processes are the holders.
  LinuxProbeRoots RootsWithSystemProc() const {
    return {{lockDir_.path()}, "/proc", survey::linux_ports::kLongestLockList, sysfs_.path()};
  }
  // Every directory of the fixture, for an unprivileged probe.
  void MakeReadable() const {
    for (const TempDir* dir : {&sysfs_, &devDir_, &lockDir_, &proc_}) Readable(*dir);
  }
  survey::PortRecord Port33() const {
    return {33, "COM33", (devDir_.path() / "ttyUSB0").string(), "ttyUSB0"};
  }
  survey::PortRecord Port34() const {
    return {34, "COM34", (devDir_.path() / "ttyUSB1").string(), "ttyUSB1"};
  }

 private:
  TempDir sysfs_;
  std::array<Pty, 2> ports_;
  TempDir devDir_;
  TempDir lockDir_;
  TempDir proc_;
};

// Any user can fill /proc/locks past what a pass reads of it, and the locks
// past the limit are as real as those before it. A port whose lock may be
// among them is asked when it is opened; passive mode cannot ask, so it
// calls no port free and says why.
TEST(LinuxPortProbe, ALockListCutShortIsNotTakenForAllTheLocks) {
  constexpr std::size_t kLimit = 4096;
  struct Setting {
    const char* what;
    std::size_t filler;  // bytes before COM33's line
    bool flocked;        // by a process the fixture /proc does not list
    bool passive;
    bool free;
    BusyReason reason;
    std::vector<PortHolder> holders;
    bool passFailed;
  };
  const PortHolder listed{FixtureProc::kCom33Locker, "", HoldKind::kFlock};
  const PortHolder asked{std::nullopt, "", HoldKind::kFlock};
  const Setting settings[] = {
      {"its lock within the limit", 100, false, false, false, BusyReason::kHeld, {listed}, false},
      {"its lock within the limit", 100, false, true, false, BusyReason::kHeld, {listed}, false},
      {"its lock past the limit",
       2 * kLimit,
       true,
       false,
       false,
       BusyReason::kHeld,
       {asked},
       false},
      {"its lock past the limit, let go", 2 * kLimit, false, false, true, {}, {}, false},
      {"its lock past the limit", 2 * kLimit, true, true, false, BusyReason::kUnknown, {}, true},
  };
  for (const Setting& s : settings) {
    SCOPED_TRACE(std::string(s.what) + (s.passive ? ", passive" : ", opening"));
    FixtureProc fixture;
    fixture.WriteLocksWithCom33Last(s.filler);
    std::optional<Child> locker;
    if (s.flocked) locker.emplace(stand_ins::HoldPort(fixture.Com33(), Hold::kFlock, false));
    LinuxPortProbe probe(fixture.Roots(kLimit));
    probe.SetPassive(s.passive);
    const survey::PassView view = probe.BeginPass({fixture.Port33()});
    const survey::PortAnswer answer = probe.Probe(fixture.Port33());
    probe.EndPass();
    EXPECT_EQ(answer.free, s.free);
    if (!s.free) {
      EXPECT_EQ(answer.reason, s.reason);
    }
    EXPECT_EQ(answer.holders, s.holders);
    EXPECT_EQ(view.Failed(), s.passFailed) << (view.problem ? view.problem->detail : "");
  }
}

TEST(LinuxPortProbe, ReadsProcOncePerPassAndAfreshForEachCallOutsideOne) {
  FixtureProc fixture;
  LinuxPortProbe probe(fixture.Roots());

  const std::vector<survey::PortRecord> both = {fixture.Port33(), fixture.Port34()};
  EXPECT_TRUE(probe.BeginPass(both).Complete());
  EXPECT_TRUE(probe.Probe(fixture.Port33()).free);
  fixture.AddHolderOfCom34();
  // The pass keeps what it read at its start.
  EXPECT_TRUE(probe.Probe(fixture.Port34()).free);
  probe.EndPass();
  EXPECT_EQ(probe.stats().procScans, 1);
  EXPECT_EQ(probe.stats().opens, 2);

  EXPECT_FALSE(probe.Probe(fixture.Port34()).free);
  EXPECT_TRUE(probe.Probe(fixture.Port33()).free);
  EXPECT_EQ(probe.stats().procScans, 3);

  probe.BeginPass(both);
  EXPECT_FALSE(probe.Probe(fixture.Port34()).free);
  EXPECT_TRUE(probe.Probe(fixture.Port33()).free);
  probe.EndPass();
  EXPECT_EQ(probe.stats().procScans, 4);
}

TEST(LinuxPortProbe, OurOwnDescriptorsAndLockFilesAreNoClaim) {
  Pty pty;
  TempDir devDir;
  TempDir lockDir;
  fs::create_symlink(pty.slave(), devDir.path() / kKernelName);
  fs::create_symlink(pty.slave(), devDir.path() / "by-id-link");
  std::ofstream(lockDir.path() / "LCK..ttyUSB0") << PaddedPid(::getpid());
  const stand_ins::OpenFile ours(devDir.path() / "by-id-link");
  TempDir sysfs;
  testing_support::AddTtyEntry(sysfs.path(), kKernelName, pty.slave());
  const survey::PortRecord port{33, kPort, (devDir.path() / kKernelName).string(), kKernelName};

  LinuxPortProbe probe(
      {.lockDirs = {lockDir.path()}, .procDir = "/proc", .ttyClassDir = sysfs.path()});
  EXPECT_TRUE(probe.Probe(port).free);  // /proc read with our descriptor open
  probe.BeginPass({port});
  EXPECT_TRUE(probe.Probe(port).free);
  probe.EndPass();
}

// Watches a port for opens by anyone: the kernel reports each one, so a
// probe that never opens the port leaves nothing to read.
class OpenWatch {
 public:
  explicit OpenWatch(const fs::path& port) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0) stand_ins::ThrowErrno("inotify_init1");
    if (::inotify_add_watch(fd_, port.c_str(), IN_OPEN) < 0) {
      ::close(fd_);
      stand_ins::ThrowErrno("inotify_add_watch " + port.string());
    }
  }
  ~OpenWatch() { ::close(fd_); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  int Opens() {
    alignas(inotify_event) char buffer[4096];
    int opens = 0;
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if ((event->mask & IN_OPEN) != 0) ++opens;
        at += sizeof(inotify_event) + event->len;
      }
    }
    return opens;
  }

 private:
  int fd_;
};

// Opening a port raises its modem lines, which resets many boards; passive
// mode must answer without it, whether the port is free or held, and the
// watch must see the opens of a probe that does open, or it proves nothing.
TEST(LinuxPortProbe, PassiveModeAnswersWithoutOpeningThePort) {
  struct Setting {
    const char* what;
    bool held;
  };
  for (const Setting setting : {Setting{"free", false}, Setting{"held open", true}}) {
    for (const bool passive : {false, true}) {
      SCOPED_TRACE(std::string(setting.what) + (passive ? ", passive" : ", opening"));
      Scene scene(Identity::kCurrentUser);
      if (setting.held) scene.Hold(Hold::kOpen, scene.Port());
      OpenWatch watch(scene.Port());
      const Verdict verdict = scene.Probe(passive);
      EXPECT_EQ(verdict.free, !setting.held);
      if (passive) {
        EXPECT_EQ(watch.Opens(), 0);
      } else {
        EXPECT_GT(watch.Opens(), 0);
      }
    }
  }
}

// A link planted under the lock file's name must not be read: the bytes
// waiting on the port belong to whoever reads the port.
TEST(LinuxPortProbe, BytesWaitingOnAPortAreLeftThereThroughAPlantedLockLink) {
  for (const bool passive : {false, true}) {
    SCOPED_TRACE(passive ? "passive" : "opening");
    Scene scene(Identity::kCurrentUser);
    scene.Hold(Hold::kOpen, scene.Port());
    scene.Send("waiting\n");  // a whole line: a terminal counts no less
    ASSERT_EQ(scene.Waiting(), 8);
    scene.PlantLockLink();
    OpenWatch watch(scene.Port());
    const Verdict verdict = scene.Probe(passive);
    const int opens = watch.Opens();  // before looking at the port ourselves
    EXPECT_EQ(verdict.holders, scene.Expected({{0, HoldKind::kOpen}}));
    EXPECT_EQ(scene.Waiting(), 8);
    EXPECT_TRUE(!passive || opens == 0) << "passive mode opened the port through the link";
  }
}

// A port held during one Find and let go before the next reads "in used",
// then "is free", whichever way it was held. Exclusive mode is left out: a
// serial port's terminal ends with its last close, and the mode with it, but
// a pty's lives on with its other end, and the mode too, refusing others as
// it did.
TEST(LinuxPortProbe, APortLetGoIsFreeOnTheNextFind) {
  struct Claim {
    const char* what;
    void (*hold)(Scene&);
  };
  const Claim claims[] = {
      {"open", [](Scene& s) { s.Hold(Hold::kOpen, s.Port()); }},
      {"flock", [](Scene& s) { s.Hold(Hold::kFlock, s.Port()); }},
      {"lock file", [](Scene& s) { s.WriteLockFile(PaddedPid(s.LivePid())); }},
  };
  for (const Claim& claim : claims) {
    for (const bool passive : {false, true}) {
      SCOPED_TRACE(std::string(claim.what) + (passive ? ", passive" : ", opening"));
      Scene scene(Identity::kCurrentUser);
      claim.hold(scene);
      const Verdict held = scene.Probe(passive);
      EXPECT_FALSE(held.free);
      EXPECT_EQ(held.reason, BusyReason::kHeld);
      scene.ReleaseAll();
      const Verdict released = scene.Probe(passive);
      EXPECT_TRUE(released.free);
      EXPECT_TRUE(released.holders.empty());
    }
  }
}

// Ports tried at once share their pass: each is told what one tried alone
// is told, holders and all.
TEST(LinuxPortProbe, PortsTriedAtOnceAreToldWhatEachIsToldAlone) {
  FixtureProc fixture;
  fixture.AddHolderOfCom34();
  fixture.WriteLocksWithCom33Last(100);
  const std::vector<survey::PortRecord> ports = {fixture.Port33(), fixture.Port34()};
  LinuxPortProbe probe(fixture.Roots());
  const survey::PassResult alone = survey::Find(ports, probe);
  const survey::PassResult atOnce = survey::Find(ports, probe, {}, {.parallel = 4});
  ASSERT_EQ(alone.answers.size(), 2u);
  EXPECT_EQ(alone.answers.at(33).reason, BusyReason::kHeld);
  EXPECT_EQ(alone.answers.at(34).reason, BusyReason::kHeld);
  EXPECT_EQ(atOnce.answers, alone.answers);
  EXPECT_EQ(probe.stats().procScans, 2);
}

using testing_support::HeldOpens;

// How many of this process's descriptors lead to `node`.
int DescriptorsOn(const fs::path& node) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error) == node) ++count;
  }
  return count;
}

// A port whose probe does not answer is "in used" for want of an answer once
// its time is up; the pass goes on and ends, and the probe may be gone. When
// the call does go on, it has been told to stop: it opens nothing (so takes
// no lock, and moves no modem line), and closes what it held. Devpts raises
// no permission events, so the call is held where it opens the port's lock
// file, just before it opens the port; the lock file names a dead process,
// so that the port would then be opened, and asked for its locks, since the
// fixture /proc has no list of them.
TEST(LinuxPortProbe, AProbeThatDoesNotAnswerIsGivenUpAndLeavesThePortAloneWhenItGoesOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "holding an open needs root (fanotify)";
  using namespace std::chrono_literals;
  for (const bool probeKept : {true, false}) {
    SCOPED_TRACE(probeKept ? "the probe kept" : "the probe gone before the call goes on");
    FixtureProc fixture;
    std::ofstream(fixture.Com33LockFile()) << PaddedPid(stand_ins::DeadPid());
    const int before = DescriptorsOn(fixture.Com33());
    HeldOpens held(fixture.Com33LockFile());
    auto probe = std::make_unique<LinuxPortProbe>(fixture.Roots());
    const survey::PassResult pass =
        survey::Find({fixture.Port33(), fixture.Port34()}, *probe, {}, {.portDeadline = 1s});
    EXPECT_EQ(pass.answers.at(33), (survey::PortAnswer{false, BusyReason::kNoAnswer, {}, {}}));
    EXPECT_TRUE(pass.answers.at(34).free);
    // The call waiting holds the port's node (not opened: no driver is reached).
    EXPECT_EQ(DescriptorsOn(fixture.Com33()), before + 1);
    if (!probeKept) probe.reset();

    OpenWatch watch(fixture.Com33());
    ASSERT_TRUE(held.LetOneGo()) << "the probe never read the lock file";
    // The call ends by itself, letting go of the node; a watchdog stands in
    // for "never".
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (DescriptorsOn(fixture.Com33()) != before && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(DescriptorsOn(fixture.Com33()), before) << "the port's node is still held";
    EXPECT_EQ(watch.Opens(), 0) << "the call given up opened the port";
    if (probe) {
      EXPECT_EQ(probe->stats().opens, 1) << "the call given up opened the port";
    }
  }
}

// A port whose open has not come back is not opened again by the next
// passes: one open waits on it, not one for each pass.
TEST(LinuxPortProbe, APortWhoseOpenIsPendingIsNotOpenedAgainByTheNextPasses) {
  if (::geteuid() != 0) GTEST_SKIP() << "holding an open needs root (fanotify)";
  using namespace std::chrono_literals;
  FixtureProc fixture;
  std::ofstream(fixture.Com33LockFile()) << PaddedPid(stand_ins::DeadPid());
  HeldOpens held(fixture.Com33LockFile());
  LinuxPortProbe probe(fixture.Roots());
  const auto pending = std::make_shared<survey::PendingOpens>();
  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    const survey::PassResult result = survey::Find({fixture.Port33(), fixture.Port34()}, probe, {},
                                                   {.portDeadline = 500ms, .pending = pending});
    EXPECT_EQ(result.answers.at(33).reason, BusyReason::kNoAnswer);
    EXPECT_TRUE(result.answers.at(34).free);
  }
  EXPECT_EQ(held.LetAllGo(), 1) << "opens of COM33's lock file held";
}

// COM1 to COM4 do not answer; the ports after them are the Linux probe's.
// `begun` runs where COM1's open is held, once the pass has begun.
class BehindPortsThatDoNotAnswer final : public survey::PortProbe {
  class Held final : public survey::PortCall {
   public:
    Held(std::shared_ptr<testing_support::CallGate> gate, std::function<void()> begun)
        : gate_(std::move(gate)), begun_(std::move(begun)) {}
    void Open(std::stop_token) override {
      if (begun_) begun_();
      gate_->Pass();
    }
    survey::PortAnswer Answer() override { return {false, BusyReason::kUnknown, {}, {}}; }

   private:
    std::shared_ptr<testing_support::CallGate> gate_;
    std::function<void()> begun_;
  };

 public:
  BehindPortsThatDoNotAnswer(LinuxPortProbe& probe, std::function<void()> begun)
      : probe_(probe), begun_(std::move(begun)) {}
  ~BehindPortsThatDoNotAnswer() override { gate_->Open(); }
  survey::PassView BeginPass(const std::vector<survey::PortRecord>& ports) override {
    return probe_.BeginPass(ports);
  }
  void EndPass() override { probe_.EndPass(); }
  survey::PortAnswer Probe(const survey::PortRecord& port) override { return probe_.Probe(port); }
  survey::ProbeCall Prepare(const survey::PortRecord& port) override {
    if (port.number > 4) return probe_.Prepare(port);
    return std::make_shared<Held>(gate_, port.number == 1 ? begun_ : nullptr);
  }

 private:
  LinuxPortProbe& probe_;
  std::function<void()> begun_;
  std::shared_ptr<testing_support::CallGate> gate_ = std::make_shared<testing_support::CallGate>();
};

// With ports that do not answer, a pass lasts minutes: a port tried late in
// it is judged on what holds it then, not on what held it when the pass
// began. A port claimed meanwhile is held, and by whom; one let go meanwhile
// names no holder that has gone.
TEST(LinuxPortProbe, APortTriedLateInAPassIsJudgedOnWhatHoldsItThen) {
  using namespace std::chrono_literals;
  struct Setting {
    const char* what;
    bool heldAtFirst;
    bool heldLater;
  };
  const Setting settings[] = {
      {"claimed after the pass began", false, true},
      {"let go after the pass began", true, false},
  };
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.what);
    FixtureProc fixture;
    std::optional<Child> holder;
    const Hold how = s.heldAtFirst ? Hold::kOpen : Hold::kFlock;
    if (s.heldAtFirst) holder.emplace(stand_ins::HoldPort(fixture.Com33(), how, false));
    LinuxPortProbe linuxProbe(fixture.RootsWithSystemProc());
    std::atomic<bool> changed = false;
    BehindPortsThatDoNotAnswer probe(linuxProbe, [&] {
      if (s.heldLater) {
        holder.emplace(stand_ins::HoldPort(fixture.Com33(), how, false));
      } else {
        holder.reset();
      }
      changed = true;
    });
    std::vector<survey::PortRecord> ports;
    for (int number = 1; number <= 4; ++number) {
      const std::string name = "COM" + std::to_string(number);
      ports.push_back({number, name, "/nonexistent/" + name, ""});
    }
    ports.push_back(fixture.Port33());
    // COM33 is tried once the first of the four is given up: more than a
    // second into the pass.
    const survey::PassResult pass =
        survey::Find(ports, probe, {}, {.portDeadline = 1500ms, .parallel = 4});
    EXPECT_EQ(pass.answers.at(1).reason, BusyReason::kNoAnswer);
    for (int tries = 0; !changed && tries < 3000; ++tries) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(changed) << "COM1's open never began";
    const survey::PortAnswer& answer = pass.answers.at(33);
    if (s.heldLater) {
      ASSERT_TRUE(holder.has_value());
      EXPECT_FALSE(answer.free);
      EXPECT_EQ(answer.reason, BusyReason::kHeld);
      EXPECT_EQ(
          WithoutHomes(answer.holders),
          (std::vector<PortHolder>{{holder->pid(), stand_ins::CommandOf(how), HoldKind::kFlock,
                                    survey::linux_ports::UserName(::getuid())}}));
    } else {
      EXPECT_TRUE(answer.free) << "held by " << testing::PrintToString(answer.holders);
    }
  }
}

// Where the system starts no thread for us (a process limit reached), the
// ports are not tried at all, and the pass says so: without a thread an
// open that never answers would hang the pass for good.
TEST(LinuxPortProbe, APassThatCanStartNoThreadTriesNoPortAndSaysWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "a process limit that binds needs another user than root";
  FixtureProc fixture;
  fixture.MakeReadable();
  const std::string told = stand_ins::RunInChild(/*asNobody=*/true, [&] {
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) stand_ins::ThrowErrno("setrlimit");
    LinuxPortProbe probe(fixture.Roots());
    // The threads of the process this was forked from are not here.
    const survey::PassResult pass = survey::Find(
        {fixture.Port33()}, probe, {}, {.threads = std::make_shared<survey::CallThreads>()});
    const survey::PortAnswer& answer = pass.answers.at(33);
    return std::string(answer.free ? "free" : survey::ReasonWord(answer.reason)) + "; " +
           (pass.view.Failed() ? "failed: " + pass.view.problem->detail : "not failed");
  });
  EXPECT_EQ(told.rfind("unknown; failed: could not try 1 port (no thread could be started", 0), 0u)
      << told;
}

}  // namespace
