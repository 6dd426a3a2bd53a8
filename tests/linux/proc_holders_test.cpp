#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>

#include "survey/proc_holders_linux.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using survey::linux_ports::DeviceHolders;
using survey::linux_ports::FileLock;
using survey::linux_ports::ParseProcLocks;

dev_t DeviceOf(const fs::path& node) {
  struct stat st {};
  if (::stat(node.c_str(), &st) != 0) throw std::runtime_error("stat " + node.string());
  return st.st_rdev;
}

// A /proc-like tree: <pid>/fd/<n> links to what the process has open, as the
// kernel's own links do. /dev/null and /dev/zero stand in for ports: they are
// character devices that every machine has.
class ProcTree {
 public:
  void Open(const std::string& process, int fd, const fs::path& target) {
    const fs::path fdDir = root_.path() / process / "fd";
    fs::create_directories(fdDir);
    fs::create_symlink(target, fdDir / std::to_string(fd));
  }
  void AddDir(const std::string& relative) { fs::create_directories(root_.path() / relative); }
  fs::path Path(const std::string& relative) const { return root_.path() / relative; }
  const fs::path& root() const { return root_.path(); }

 private:
  testing_support::TempDir root_;
};

std::vector<std::pair<pid_t, int>> Holders(const DeviceHolders& scan, dev_t device) {
  std::vector<std::pair<pid_t, int>> holders;
  for (const auto& holder : scan.HoldersOf(device)) holders.emplace_back(holder.pid, holder.fd);
  return holders;
}

using PidFds = std::vector<std::pair<pid_t, int>>;

TEST(DeviceHolders, FindsEveryOtherProcessWithTheDeviceOpenUnderAnyName) {
  ProcTree proc;
  proc.AddDir("dev");
  fs::create_symlink("/dev/null", proc.Path("dev/by-id-name"));
  std::ofstream(proc.Path("regular-file")) << "not a device";

  proc.Open("100", 0, "/dev/null");
  proc.Open("100", 1, proc.Path("regular-file"));
  proc.Open("100", 7, "/dev/zero");
  proc.Open("200", 4, proc.Path("dev/by-id-name"));  // another name for /dev/null
  proc.Open("200", 5, proc.Path("closed-meanwhile"));
  proc.AddDir("300");                     // ended before its fd dir was read
  std::ofstream(proc.Path("400")) << "";  // not a process directory at all
  proc.Open("self", 0, "/dev/null");      // the reader itself, under its other name
  proc.Open("4000000", 2, "/dev/null");   // plays the reader below

  const DeviceHolders scan = DeviceHolders::Scan(proc.root(), 4000000);

  EXPECT_EQ(Holders(scan, DeviceOf("/dev/null")), (PidFds{{100, 0}, {200, 4}}));
  EXPECT_EQ(Holders(scan, DeviceOf("/dev/zero")), (PidFds{{100, 7}}));
  EXPECT_EQ(Holders(scan, DeviceOf("/dev/full")), PidFds{});
}

TEST(DeviceHolders, AMissingProcFindsNoHolders) {
  ProcTree proc;
  const DeviceHolders scan = DeviceHolders::Scan(proc.Path("nonexistent"), ::getpid());
  EXPECT_TRUE(scan.HoldersOf(DeviceOf("/dev/null")).empty());
}

// The real /proc, with its own process listed among the holders of a device
// that it opened and that the scan must leave out.
TEST(DeviceHolders, ReadsTheRealProcAndLeavesOutTheReader) {
  const int fd = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const DeviceHolders others = DeviceHolders::Scan("/proc", ::getpid());
  const DeviceHolders everyone = DeviceHolders::Scan("/proc", 0);
  ::close(fd);

  bool foundUs = false;
  for (const auto& holder : everyone.HoldersOf(DeviceOf("/dev/zero"))) {
    foundUs = foundUs || (holder.pid == ::getpid() && holder.fd == fd);
  }
  EXPECT_TRUE(foundUs);
  for (const auto& holder : others.HoldersOf(DeviceOf("/dev/zero"))) {
    EXPECT_NE(holder.pid, ::getpid());
  }
}

TEST(ProcLocks, ReadsTheLocksHeldOnFilesAndNothingElse) {
  struct Line {
    const char* text;
    std::vector<FileLock> held;
  };
  const Line lines[] = {
      {"1: FLOCK  ADVISORY  WRITE 1234 00:19:4 0 EOF", {{makedev(0, 0x19), 4, 1234}}},
      {"2: POSIX  ADVISORY  READ 77 fe:01:10952787 0 100", {{makedev(0xfe, 1), 10952787, 77}}},
      // Open file description locks belong to no process.
      {"3: OFDLCK ADVISORY  WRITE -1 103:02:5 0 EOF", {{makedev(0x103, 2), 5, 0}}},
      // Waiting for a lock is not holding it.
      {"4: -> FLOCK  ADVISORY  WRITE 99 00:19:4 0 EOF", {}},
      {"5: LEASE  ACTIVE    READ 1234 00:19:4 0 EOF", {}},
      {"6: FLOCK  ADVISORY  WRITE 1234 <none>:0 0 EOF", {}},
      {"7: FLOCK  ADVISORY  WRITE 1234 00:zz:4 0 EOF", {}},
      {"8: FLOCK  ADVISORY", {}},
      {"", {}},
  };
  std::string all;
  std::vector<FileLock> allHeld;
  for (const Line& line : lines) {
    EXPECT_EQ(ParseProcLocks(line.text), line.held) << line.text;
    all += std::string(line.text) + "\n";
    allHeld.insert(allHeld.end(), line.held.begin(), line.held.end());
  }
  EXPECT_EQ(ParseProcLocks(all), allHeld);
}

TEST(DeviceHolders, NamesTheOwnersOfLocksOnAFileButNotTheReader) {
  struct stat null {};
  ASSERT_EQ(::stat("/dev/null", &null), 0);
  // Written as the kernel writes them: the device's numbers in hex.
  char fileId[64];
  std::snprintf(fileId, sizeof fileId, "%02x:%02x:%lu", major(null.st_dev), minor(null.st_dev),
                static_cast<unsigned long>(null.st_ino));
  const std::string null_ = fileId;
  const std::string anotherFile = null_ + "1";  // another inode on the same file system
  ProcTree proc;
  std::ofstream(proc.Path("locks")) << "1: FLOCK  ADVISORY  WRITE 100 " + null_ +
                                           " 0 EOF\n"
                                           "2: POSIX  ADVISORY  WRITE 4000000 " +
                                           null_ +
                                           " 0 EOF\n"
                                           "3: OFDLCK ADVISORY  WRITE -1 " +
                                           null_ +
                                           " 0 EOF\n"
                                           "4: FLOCK  ADVISORY  WRITE 200 " +
                                           anotherFile + " 0 EOF\n";

  const DeviceHolders scan = DeviceHolders::Scan(proc.root(), 4000000);
  // 4000000 plays the reader.
  EXPECT_EQ(scan.LockersOf(null.st_dev, null.st_ino), (std::vector<pid_t>{100, 0}));
  EXPECT_EQ(scan.UnreadableProcesses(), 0);
}

}  // namespace
