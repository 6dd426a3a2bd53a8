#include "survey/linux/lock_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>

#include "stand_ins.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using survey::linux_ports::LockClaim;
using survey::linux_ports::LockClaimOn;
using survey::linux_ports::LockFileListing;
using survey::linux_ports::PidInLockFile;

// The live process a lock file on the port names, if any.
std::optional<pid_t> LiveLockOwner(std::string_view kernelName, const std::vector<fs::path>& dirs,
                                   pid_t self, const LockFileListing* listing = nullptr) {
  const LockClaim claim = LockClaimOn(kernelName, dirs, self, listing);
  if (claim.kind != LockClaim::Kind::kLive) return std::nullopt;
  return claim.pid;
}

std::string Binary(std::int32_t pid) {
  std::string bytes(sizeof pid, '\0');
  std::memcpy(bytes.data(), &pid, sizeof pid);
  return bytes;
}

TEST(LockFile, ReadsThePidInEachFormProgramsWrite) {
  struct Row {
    const char* what;
    std::string contents;
    std::optional<pid_t> pid;
  };
  const Row rows[] = {
      {"padded to ten, with a newline", "      1234\n", 1234},
      {"bare", "1234", 1234},
      {"followed by program and user", "      1234 minicom root\n", 1234},
      {"four digits and a newline, not binary", "123\n", 123},
      {"binary int", Binary(4242), 4242},
      {"binary int, large pid", Binary(4194303), 4194303},
      {"empty, being written", "", std::nullopt},
      {"blank", "          \n", std::nullopt},
      // kill() would take these for our process group or every process.
      {"zero", "         0\n", std::nullopt},
      {"negative", "        -1\n", std::nullopt},
      {"binary zero", Binary(0), std::nullopt},
      {"binary negative", Binary(-1), std::nullopt},
      {"not a number", "minicom\n", std::nullopt},
      {"digits run into letters", "  1234abc\n", std::nullopt},
      {"too large for a pid", "99999999999999999999\n", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(PidInLockFile(row.contents), row.pid);
  }
}

TEST(LockFile, ALiveHolderIsFoundInAnyLockDirUnderTheKernelName) {
  testing_support::TempDir varLock;
  testing_support::TempDir runLock;
  const std::vector<fs::path> dirs{varLock.path(), runLock.path()};
  const stand_ins::Child holder = stand_ins::Sleeper();
  const std::string pid = std::to_string(holder.pid()) + "\n";
  const pid_t self = ::getpid();

  EXPECT_EQ(LiveLockOwner("ttyUSB0", dirs, self), std::nullopt);
  std::ofstream(runLock.path() / "LCK..ttyUSB0") << pid;
  EXPECT_EQ(LiveLockOwner("ttyUSB0", dirs, self), holder.pid());
  EXPECT_EQ(LiveLockOwner("ttyUSB1", dirs, self), std::nullopt);
  // The same process, seen by a probe that is that process.
  EXPECT_EQ(LiveLockOwner("ttyUSB0", dirs, holder.pid()), std::nullopt);
}

// A pass lists the lock directories once and reads only the files the
// listing shows: each directory's own, as they stood when it was taken.
TEST(LockFile, AListingShowsEachDirectorysLockFilesAtItsMoment) {
  testing_support::TempDir varLock;
  testing_support::TempDir runLock;
  const fs::path missing = varLock.path() / "no-such-directory";
  const std::vector<fs::path> dirs{varLock.path(), missing, runLock.path()};
  const stand_ins::Child holder = stand_ins::Sleeper();
  const std::string pid = std::to_string(holder.pid()) + "\n";
  const pid_t self = ::getpid();
  std::ofstream(runLock.path() / "LCK..ttyUSB0") << pid;
  std::ofstream(varLock.path() / "LCK..ttyACM3") << pid;
  std::ofstream(varLock.path() / "not-a-lock-file") << pid;

  const LockFileListing before = LockFileListing::Take(dirs);
  std::ofstream(varLock.path() / "LCK..ttyUSB1") << pid;
  const LockFileListing after = LockFileListing::Take(dirs);

  struct Row {
    const char* what;
    const LockFileListing& listing;
    const char* kernelName;
    std::optional<pid_t> owner;
  };
  const Row rows[] = {
      {"in the last directory, past a missing one", before, "ttyUSB0", holder.pid()},
      {"in the first directory", before, "ttyACM3", holder.pid()},
      {"written after the listing", before, "ttyUSB1", std::nullopt},
      {"written before the listing", after, "ttyUSB1", holder.pid()},
      {"never written", after, "ttyUSB2", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(LiveLockOwner(row.kernelName, dirs, self, &row.listing), row.owner);
  }
  // The listing is by directory: the first one's file is not looked for in
  // the last.
  EXPECT_TRUE(before.MayHold(0, "LCK..ttyACM3"));
  EXPECT_FALSE(before.MayHold(2, "LCK..ttyACM3"));
  EXPECT_FALSE(before.MayHold(1, "LCK..ttyUSB0"));
}

TEST(LockFile, AFifoUnderALockFilesNameDoesNotStallTheProbe) {
  testing_support::TempDir lockDir;
  ASSERT_EQ(::mkfifo((lockDir.path() / "LCK..ttyUSB0").c_str(), 0644), 0);
  // Asked in a child, so that a stalled read fails this test alone: the
  // watchdog ends the child, it is no measure of speed.
  stand_ins::Child probe = stand_ins::Child::Start([&] {
    ::alarm(60);
    return LiveLockOwner("ttyUSB0", {lockDir.path()}, ::getpid()) ? 1 : 0;
  });
  EXPECT_EQ(probe.Wait(), 0);
}

// Lock directories are world-writable, so anyone can plant a link under a
// lock file's name; one leading into the port must not be read, or the
// bytes waiting there are taken from the program they were meant for. Nor
// is anything else a lock file's name may stand for.
TEST(LockFile, OnlyARegularFileIsALockFile) {
  const stand_ins::Child holder = stand_ins::Sleeper();
  const std::string pid = std::to_string(holder.pid()) + "\n";
  struct Row {
    const char* what;
    void (*plant)(const fs::path& lockFile, const fs::path& port, const std::string& pid);
  };
  const Row rows[] = {
      {"a link to the port", [](const fs::path& lockFile, const fs::path& port,
                                const std::string&) { fs::create_symlink(port, lockFile); }},
      {"a link to a file naming a live process",
       [](const fs::path& lockFile, const fs::path&, const std::string& pid) {
         std::ofstream(lockFile.string() + ".real") << pid;
         fs::create_symlink(lockFile.string() + ".real", lockFile);
       }},
      {"a directory", [](const fs::path& lockFile, const fs::path&,
                         const std::string&) { fs::create_directory(lockFile); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    stand_ins::Pty port;
    testing_support::TempDir lockDir;
    // Bytes wait on a port only while a program has it open.
    const stand_ins::Child reader =
        stand_ins::HoldPort(port.slave(), stand_ins::Hold::kOpen, false);
    port.Send("reading\n");  // a whole line: a terminal counts no less
    ASSERT_EQ(port.Waiting(), 8);
    row.plant(lockDir.path() / "LCK..ttyUSB0", port.slave(), pid);
    EXPECT_EQ(LiveLockOwner("ttyUSB0", {lockDir.path()}, ::getpid()), std::nullopt);
    EXPECT_EQ(port.Waiting(), 8) << "the port was read through the lock file's name";
  }
}

// Takes every descriptor this process may still open, as a busy program
// may have; `spare` are left.
void UseUpDescriptors(int spare) {
  const rlimit limit{64, 64};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) stand_ins::ThrowErrno("setrlimit");
  int last = -1;
  for (int fd; (fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) >= 0;) last = fd;
  for (int fd = last; fd > last - spare; --fd) ::close(fd);
}

void PlantFor(const fs::path& dir, const std::string& contents, fs::perms perms) {
  const fs::path file = dir / "LCK..ttyUSB0";
  std::ofstream(file) << contents;
  fs::permissions(file, perms);
}

// A lock file that could not be read is not the same as none: another
// user's that we may not read is their claim, and one we could not look for
// (out of descriptors, in a directory we may not search) may be there.
// Only what is known not to be a lock file is no claim.
TEST(LockFile, ALockFileThatCouldNotBeReadIsNoProofOfNone) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's lock file needs root to set up";
  const stand_ins::Child holder = stand_ins::Sleeper();
  const std::string pid = std::to_string(holder.pid()) + "\n";
  constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;
  constexpr fs::perms kEveryone = kOwnerOnly | fs::perms::group_read | fs::perms::others_read;
  struct Row {
    const char* what;
    // Arranges the two lock directories, as root, for a child to look in.
    std::function<void(const fs::path& first, const fs::path& second)> arrange;
    bool asNobody;
    int spareDescriptors;  // -1: as many as there are
    LockClaim::Kind kind;
  };
  const Row rows[] = {
      {"none there", [](const fs::path&, const fs::path&) {}, true, -1, LockClaim::Kind::kNone},
      {"another user's, only they may read it",
       [&](const fs::path&, const fs::path& second) { PlantFor(second, pid, kOwnerOnly); }, true,
       -1, LockClaim::Kind::kUnreadable},
      {"another user's, naming nobody alive, only they may read it",
       [&](const fs::path&, const fs::path& second) {
         PlantFor(second, std::to_string(stand_ins::DeadPid()) + "\n", kOwnerOnly);
       },
       true, -1, LockClaim::Kind::kUnreadable},
      {"another user's we may read, and one we may not",
       [&](const fs::path& first, const fs::path& second) {
         PlantFor(first, pid, kOwnerOnly);
         PlantFor(second, pid, kEveryone);
       },
       true, -1, LockClaim::Kind::kLive},
      {"a link we may not follow, not read",
       [](const fs::path&, const fs::path& second) {
         fs::create_symlink("/etc/shadow", second / "LCK..ttyUSB0");
       },
       true, -1, LockClaim::Kind::kNone},
      {"in a directory we may not search",
       [&](const fs::path&, const fs::path& second) {
         PlantFor(second, pid, kEveryone);
         fs::permissions(second, fs::perms::owner_all);
       },
       true, -1, LockClaim::Kind::kUnchecked},
      {"out of descriptors",
       [&](const fs::path&, const fs::path& second) { PlantFor(second, pid, kEveryone); }, false, 0,
       LockClaim::Kind::kUnchecked},
      {"with one descriptor to spare",
       [&](const fs::path&, const fs::path& second) { PlantFor(second, pid, kEveryone); }, false, 1,
       LockClaim::Kind::kLive},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testing_support::TempDir first;
    testing_support::TempDir second;
    for (const testing_support::TempDir* dir : {&first, &second}) {
      fs::permissions(dir->path(), fs::perms::all);  // as /run/lock, but without the sticky bit
    }
    row.arrange(first.path(), second.path());
    const std::string told = stand_ins::RunInChild(row.asNobody, [&] {
      if (row.spareDescriptors >= 0) UseUpDescriptors(row.spareDescriptors);
      const LockClaim claim = LockClaimOn("ttyUSB0", {first.path(), second.path()}, ::getpid());
      return std::to_string(static_cast<int>(claim.kind)) + " " + claim.detail;
    });
    EXPECT_EQ(told.substr(0, told.find(' ')), std::to_string(static_cast<int>(row.kind)))
        << "told: " << told;
    if (row.kind == LockClaim::Kind::kUnreadable || row.kind == LockClaim::Kind::kUnchecked) {
      // Which file, and why.
      EXPECT_NE(told.find("could not read /"), std::string::npos) << told;
      EXPECT_NE(told.find("/LCK..ttyUSB0 ("), std::string::npos) << told;
    }
  }
}

// A directory that could not be opened for want of a descriptor was taken
// for one that may hold anything, and each lock file was then tried, failing
// the same way, and taken for none.
TEST(LockFile, AListingOutOfDescriptorsIsAFailure) {
  testing_support::TempDir dir;
  const std::string failure = stand_ins::RunInChild(false, [&] {
    UseUpDescriptors(0);
    return LockFileListing::Take({dir.path()}).Failure().value_or("");
  });
  EXPECT_NE(failure.find("could not list " + dir.path().string()), std::string::npos)
      << "saw \"" << failure << "\"";
  EXPECT_EQ(LockFileListing::Take({dir.path(), dir.path() / "missing"}).Failure(), std::nullopt);
}

}  // namespace
