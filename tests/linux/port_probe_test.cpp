#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "stand_ins.h"
#include "survey/port_probe_linux.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using stand_ins::Child;
using stand_ins::Hold;
using stand_ins::Pty;
using survey::LinuxPortProbe;
using survey::LinuxProbeRoots;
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

// One port, listed as COM33, and whatever else holds or claims it. The
// holders run as the same user as the probe, as the programs a user starts
// would; lock files name processes of the current user, so an unprivileged
// probe must treat a process it may not signal as alive.
class Scene {
 public:
  explicit Scene(Identity who) : who_(who) {
    fs::create_symlink(pty_.slave(), Port());
    Readable(devDir_);
    for (const TempDir& dir : lockDirs_) Readable(dir);
    Readable(emptyProc_);
  }

  fs::path Port() const { return devDir_.path() / kKernelName; }

  // Another name for the same device, as /dev/serial/by-id/… is.
  fs::path AnotherPath() const {
    const fs::path link = devDir_.path() / "usb-Vendor_Device_0001-if00-port0";
    if (!fs::is_symlink(link)) fs::create_symlink(pty_.slave(), link);
    return link;
  }

  void Hold(stand_ins::Hold how, const fs::path& through) {
    holders_.push_back(stand_ins::HoldPort(through, how, who_ == Identity::kNobody));
  }

  // In the last lock directory, so that every one of them must be looked in.
  void WriteLockFile(const std::string& contents) {
    const fs::path file = lockDirs_.back().path() / (std::string("LCK..") + kKernelName);
    std::ofstream(file, std::ios::binary) << contents;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  }

  pid_t LivePid() {
    holders_.push_back(stand_ins::Sleeper());
    return holders_.back().pid();
  }

  // Hands the probe an empty /proc, so that only the other claims can show a
  // holder.
  void HideProc() { procHidden_ = true; }

  // Points the port's name at nothing. Closing the pty would not do: the
  // kernel hands its number to the next pty opened anywhere, at once.
  void Unplug() {
    fs::remove(Port());
    fs::create_symlink(devDir_.path() / "unplugged", Port());
  }

  // The verdict of one pass over the port, as the user asking sees it.
  bool ProbeSaysFree() {
    const LinuxProbeRoots roots{devDir_.path(),
                                {lockDirs_.front().path(), lockDirs_.back().path()},
                                procHidden_ ? emptyProc_.path() : fs::path("/proc")};
    const auto pass = [roots] {
      LinuxPortProbe probe(roots);
      probe.BeginPass();
      const bool free = probe.CanOpenExclusively(kPort);
      probe.EndPass();
      return free;
    };
    if (who_ == Identity::kCurrentUser) return pass();

    enum : int { kFree = 0, kInUse = 1, kStillRoot = 2 };
    Child probe = Child::Start([&] {
      if (!stand_ins::BecomeNobody()) return int{kStillRoot};
      return pass() ? int{kFree} : int{kInUse};
    });
    const int status = probe.Wait();
    if (status != kFree && status != kInUse) {
      throw std::runtime_error("the unprivileged probe did not run, status " +
                               std::to_string(status));
    }
    return status == kFree;
  }

 private:
  Identity who_;
  Pty pty_;
  TempDir devDir_;
  std::array<TempDir, 2> lockDirs_;
  TempDir emptyProc_;
  bool procHidden_ = false;
  std::vector<Child> holders_;  // last, so they are gone before the port is
};

struct Case {
  const char* what;
  void (*arrange)(Scene&);
  bool free;
};

const Case kCases[] = {
    {"nothing holds it", [](Scene&) {}, true},
    {"another process holds an flock on it",
     [](Scene& s) {
       s.HideProc();
       s.Hold(Hold::kFlock, s.Port());
     },
     false},
    // Run as root, the probe's own open passes exclusive mode, so only asking
    // for it tells; run unprivileged, the open is refused.
    {"another process set exclusive mode on it",
     [](Scene& s) {
       s.HideProc();
       s.Hold(Hold::kExclusive, s.Port());
     },
     false},
    {"another process has it open under another name",
     [](Scene& s) { s.Hold(Hold::kOpen, s.AnotherPath()); }, false},
    // Shows that the row above is found through /proc and by nothing else.
    {"another process has it open under another name, with /proc hidden",
     [](Scene& s) {
       s.HideProc();
       s.Hold(Hold::kOpen, s.AnotherPath());
     },
     true},
    {"a lock file names a live process", [](Scene& s) { s.WriteLockFile(PaddedPid(s.LivePid())); },
     false},
    {"a lock file in the binary form names a live process",
     [](Scene& s) { s.WriteLockFile(BinaryPid(s.LivePid())); }, false},
    {"a lock file names a process that has ended",
     [](Scene& s) { s.WriteLockFile(PaddedPid(stand_ins::DeadPid())); }, true},
    {"the port has gone since it was listed", [](Scene& s) { s.Unplug(); }, false},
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

TEST_P(LinuxPortProbeAs, TellsAFreePortFromOneHeldInEachWay) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Scene scene(GetParam());
    c.arrange(scene);
    EXPECT_EQ(scene.ProbeSaysFree(), c.free);
  }
}

INSTANTIATE_TEST_SUITE_P(, LinuxPortProbeAs,
                         testing::Values(Identity::kCurrentUser, Identity::kNobody),
                         [](const testing::TestParamInfo<Identity>& info) {
                           return info.param == Identity::kNobody ? "Nobody" : "CurrentUser";
                         });

// COM33 and COM34, with a fixture /proc beside them.
class FixtureProc {
 public:
  FixtureProc() {
    fs::create_symlink(ports_[0].slave(), devDir_.path() / "ttyUSB0");
    fs::create_symlink(ports_[1].slave(), devDir_.path() / "ttyUSB1");
  }

  // A process that appears in the fixture /proc with COM34 open.
  void AddHolderOfCom34() {
    // Beyond any pid the kernel hands out, so never ours.
    const fs::path fdDir = proc_.path() / "9999999" / "fd";
    fs::create_directories(fdDir);
    fs::create_symlink(ports_[1].slave(), fdDir / "3");
  }

  LinuxProbeRoots Roots() const { return {devDir_.path(), {lockDir_.path()}, proc_.path()}; }

 private:
  std::array<Pty, 2> ports_;
  TempDir devDir_;
  TempDir lockDir_;
  TempDir proc_;
};

TEST(LinuxPortProbe, ReadsProcOncePerPassAndAfreshForEachCallOutsideOne) {
  FixtureProc fixture;
  LinuxPortProbe probe(fixture.Roots());

  probe.BeginPass();
  EXPECT_TRUE(probe.CanOpenExclusively("COM33"));
  fixture.AddHolderOfCom34();
  // The pass keeps what it read at its start.
  EXPECT_TRUE(probe.CanOpenExclusively("COM34"));
  probe.EndPass();
  EXPECT_EQ(probe.stats().procScans, 1);
  EXPECT_EQ(probe.stats().opens, 2);

  EXPECT_FALSE(probe.CanOpenExclusively("COM34"));
  EXPECT_TRUE(probe.CanOpenExclusively("COM33"));
  EXPECT_EQ(probe.stats().procScans, 3);

  probe.BeginPass();
  EXPECT_FALSE(probe.CanOpenExclusively("COM34"));
  EXPECT_TRUE(probe.CanOpenExclusively("COM33"));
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

  LinuxPortProbe probe({devDir.path(), {lockDir.path()}, "/proc"});
  EXPECT_TRUE(probe.CanOpenExclusively(kPort));  // /proc read with our descriptor open
  probe.BeginPass();
  EXPECT_TRUE(probe.CanOpenExclusively(kPort));
  probe.EndPass();
}

}  // namespace
