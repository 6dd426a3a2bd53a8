// A port that only a UUCP lock file claims, when the lock file, or the
// directory it stands in, cannot be looked at: the claim was not checked,
// which is never the same as no claim.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "device_number.h"
#include "held_opens.h"
#include "holder_printing.h"
#include "sanitized_build.h"
#include "stand_ins.h"
#include "survey/linux/port_probe.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using survey::BusyReason;
using survey::HoldKind;
using testing_support::TempDir;

constexpr const char* kKernelName = "ttyUSB0";

// A directory that the unprivileged user may read too.
void Readable(const TempDir& dir) {
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
}

// COM33, a pseudo-terminal that nothing has open, and two lock directories.
class LockedPort {
 public:
  LockedPort() {
    fs::create_symlink(pty_.slave(), devDir_.path() / kKernelName);
    testing_support::AddTtyEntry(sysfs_.path(), kKernelName, pty_.slave());
    for (const TempDir* dir : {&devDir_, &sysfs_, &varLock_, &runLock_}) Readable(*dir);
  }

  // In the last lock directory, so that every one must be looked in; owned
  // by root, and readable by root alone unless `readable`.
  void WriteLockFile(pid_t pid, bool readable) const {
    const fs::path file = runLock_.path() / (std::string("LCK..") + kKernelName);
    char padded[16];
    std::snprintf(padded, sizeof padded, "%10d\n", static_cast<int>(pid));
    std::ofstream(file) << padded;
    fs::permissions(file, readable ? fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::others_read
                                   : fs::perms::owner_read | fs::perms::owner_write);
  }

  const fs::path& FirstLockDir() const { return varLock_.path(); }

  // Only root may search the last lock directory, or list it.
  void HideLastLockDir() const { fs::permissions(runLock_.path(), fs::perms::owner_all); }

  survey::LinuxProbeRoots Roots(
      std::chrono::milliseconds startDeadline = survey::kPortDeadline) const {
    return {.lockDirs = {varLock_.path(), runLock_.path()},
            .procDir = "/proc",
            .ttyClassDir = sysfs_.path(),
            .startDeadline = startDeadline};
  }
  survey::PortRecord Port() const {
    return {33, "COM33", (devDir_.path() / kKernelName).string(), kKernelName};
  }

 private:
  stand_ins::Pty pty_;
  TempDir devDir_;
  TempDir sysfs_;
  TempDir varLock_;
  TempDir runLock_;
};

// What one pass told of the port and of itself, as a child hands it back.
struct Told {
  bool free = false;
  BusyReason reason = BusyReason::kUnknown;
  // The holders without a trailing "unknown holder", which depends on
  // whose processes the machine runs.
  std::vector<survey::PortHolder> holders;
  bool passFailed = false;
  std::string detail;  // of the pass's problem

  std::string Serialized() const {
    std::ostringstream text;
    text << free << ' ' << static_cast<int>(reason) << ' ' << passFailed << ' ' << holders.size()
         << '\n';
    for (const survey::PortHolder& holder : holders) {
      text << holder.pid.value_or(0) << ' ' << static_cast<int>(holder.how) << '\n';
    }
    text << detail;
    return text.str();
  }
  static Told Parse(const std::string& serialized) {
    std::istringstream text(serialized);
    Told told;
    int reason = 0;
    std::size_t count = 0;
    text >> told.free >> reason >> told.passFailed >> count;
    told.reason = static_cast<BusyReason>(reason);
    for (std::size_t i = 0; i < count; ++i) {
      int pid = 0;
      int how = 0;
      text >> pid >> how;
      told.holders.push_back(
          {pid == 0 ? std::nullopt : std::optional<int>(pid), {}, static_cast<HoldKind>(how)});
    }
    text.get();
    std::getline(text, told.detail, '\0');
    return told;
  }
};

std::string Reason(const Told& told) {
  return told.free ? "none: it is free" : survey::ReasonWord(told.reason);
}

// One pass over the port, after `arrange` has run in the probing process.
Told Pass(const LockedPort& port, bool passive, void (*arrange)(),
          std::chrono::milliseconds startDeadline) {
  survey::LinuxPortProbe probe(port.Roots(startDeadline));
  probe.SetPassive(passive);
  if (arrange != nullptr) arrange();
  const survey::PassView view = probe.BeginPass({port.Port()});
  const survey::PortAnswer answer = probe.Probe(port.Port());
  probe.EndPass();
  Told told{answer.free,
            answer.free ? BusyReason::kUnknown : answer.reason,
            {},
            view.Failed(),
            view.problem ? view.problem->detail : ""};
  for (const survey::PortHolder& holder : answer.holders) {
    if (holder.how != HoldKind::kUnknown) told.holders.push_back({holder.pid, {}, holder.how});
  }
  return told;
}

Told PassInChild(const LockedPort& port, bool passive, bool asNobody, void (*arrange)() = nullptr,
                 std::chrono::milliseconds startDeadline = survey::kPortDeadline) {
  return Told::Parse(stand_ins::RunInChild(
      asNobody, [&] { return Pass(port, passive, arrange, startDeadline).Serialized(); }));
}

// Another user's lock file that we may not read names a process all the
// same: somebody claims the port, and we cannot tell who.
TEST(LockClaims, ALockFileWeMayNotReadIsAClaimByAnUnknownHolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "a lock file only another user may read needs root";
  for (const bool passive : {false, true}) {
    SCOPED_TRACE(passive ? "passive" : "opening");
    LockedPort port;
    const stand_ins::Child holder = stand_ins::Sleeper();
    port.WriteLockFile(holder.pid(), /*readable=*/false);
    const Told told = PassInChild(port, passive, /*asNobody=*/true);
    EXPECT_FALSE(told.free);
    EXPECT_EQ(Reason(told), "held");
    EXPECT_EQ(told.holders,
              (std::vector<survey::PortHolder>{{std::nullopt, {}, HoldKind::kLockFile}}));

    // The same file, readable, names its process: the row above is no
    // accident of the fixture.
    port.WriteLockFile(holder.pid(), /*readable=*/true);
    const Told readable = PassInChild(port, passive, /*asNobody=*/true);
    EXPECT_EQ(readable.holders,
              (std::vector<survey::PortHolder>{{holder.pid(), {}, HoldKind::kLockFile}}));
  }
}

// Whether a lock file stands in a lock directory that we may not search
// cannot be told: the port may be claimed, and is not called free.
TEST(LockClaims, ALockDirectoryWeMayNotSearchLeavesNoPortFree) {
  if (::geteuid() != 0) GTEST_SKIP() << "a directory only another user may search needs root";
  for (const bool passive : {false, true}) {
    SCOPED_TRACE(passive ? "passive" : "opening");
    LockedPort port;
    const stand_ins::Child holder = stand_ins::Sleeper();
    port.WriteLockFile(holder.pid(), /*readable=*/true);
    port.HideLastLockDir();
    const Told told = PassInChild(port, passive, /*asNobody=*/true);
    EXPECT_FALSE(told.free);
    EXPECT_EQ(Reason(told), "unknown");
    EXPECT_EQ(told.holders, std::vector<survey::PortHolder>{});
  }
}

// Leaves this process three descriptors: enough to read /proc and to look
// at one port, not enough to look at a few at once.
void LeaveThreeDescriptors() {
  const rlimit limit{64, 64};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) stand_ins::ThrowErrno("setrlimit");
  int last = -1;
  for (int fd; (fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) >= 0;) last = fd;
  for (int fd = last; fd > last - 3; --fd) ::close(fd);
}

// A pass that may run out of descriptors any time cannot vouch for what it
// did not see: a lock file it failed to open is no proof that there is
// none. It says so at its start, and calls no port free.
TEST(LockClaims, APassShortOfDescriptorsIsAFailureAndCallsNoPortFree) {
  if (testing_support::kSanitizedBuild) GTEST_SKIP() << testing_support::kNeedsDescriptorsOfItsOwn;
  for (const bool passive : {false, true}) {
    SCOPED_TRACE(passive ? "passive" : "opening");
    LockedPort port;
    const stand_ins::Child holder = stand_ins::Sleeper();
    port.WriteLockFile(holder.pid(), /*readable=*/true);
    const Told told = PassInChild(port, passive, /*asNobody=*/false, LeaveThreeDescriptors);
    EXPECT_FALSE(told.free);
    EXPECT_TRUE(told.passFailed) << "the pass was not told a failure";
    EXPECT_NE(told.detail.find("descriptors"), std::string::npos) << told.detail;
  }
}

// A lock directory whose listing never answers (a permission event nobody
// answers, a hung file system) held the pass's start for good.
TEST(LockClaims, ALockDirectoryThatNeverAnswersEndsThePassAsAFailure) {
  if (::geteuid() != 0) GTEST_SKIP() << "holding an open needs root (fanotify)";
  for (const bool passive : {false, true}) {
    SCOPED_TRACE(passive ? "passive" : "opening");
    LockedPort port;
    testing_support::HeldOpens held(port.FirstLockDir(), /*directory=*/true);
    // Short, so that the test does not wait long: the wait is in vain.
    const Told told =
        PassInChild(port, passive, /*asNobody=*/false, nullptr, std::chrono::milliseconds(500));
    EXPECT_FALSE(told.free);
    EXPECT_TRUE(told.passFailed) << "the pass was not told a failure";
    EXPECT_NE(told.detail.find("could not list " + port.FirstLockDir().string()), std::string::npos)
        << told.detail;
  }
}

}  // namespace
