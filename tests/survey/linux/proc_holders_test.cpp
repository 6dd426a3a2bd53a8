#include "survey/linux/proc_holders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "device_number.h"
#include "stand_ins.h"
#include "survey/linux/port_probe.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using survey::linux_ports::DeviceHolders;
using survey::linux_ports::FileLock;
using survey::linux_ports::ParseProcLocks;

// A /proc-like tree: <pid>/fd/<n> links to what the process has open, as the
// kernel's own links do. /dev/null and /dev/zero stand in for ports: they are
// character devices that every machine has.
class ProcTree {
 public:
  // What every /proc of this system lists: its reader, and the first process.
  ProcTree() {
    AddDir("self");
    AddDir("1");
  }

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

// Device number and the file system of the node it is reached by.
struct Node {
  dev_t device;
  dev_t fileSystem;
};
Node NodeOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("stat " + path.string());
  return {st.st_rdev, st.st_dev};
}

std::vector<std::pair<pid_t, int>> Holders(const DeviceHolders& scan, const fs::path& node) {
  const Node n = NodeOf(node);
  std::vector<std::pair<pid_t, int>> holders;
  for (const auto& holder : scan.HoldersOf(n.device, n.fileSystem)) {
    holders.emplace_back(holder.pid, holder.fd);
  }
  return holders;
}

using PidFds = std::vector<std::pair<pid_t, int>>;

// COM33, the pty `port` under a fixture /dev, as a listing hands it to the
// probe, and the tty class the probe reads its device number from.
struct ListedPort {
  survey::PortRecord record;
  fs::path ttyClassDir;
};

ListedPort OnePort(const stand_ins::Pty& port, const fs::path& devDir) {
  fs::create_symlink(port.slave(), devDir / "ttyUSB0");
  const fs::path ttyClassDir = devDir / "sys-class-tty";
  testing_support::AddTtyEntry(ttyClassDir, "ttyUSB0", port.slave());
  return {{33, "COM33", (devDir / "ttyUSB0").string(), "ttyUSB0"}, ttyClassDir};
}

// "in use; 1234 'minicom' open; …", what a probe says of COM33 in one pass.
std::string Told(survey::LinuxPortProbe& probe, const ListedPort& listed) {
  probe.BeginPass({listed.record});
  const survey::PortAnswer answer = probe.Probe(listed.record);
  probe.EndPass();
  std::ostringstream text;
  text << (answer.free ? "free" : "in use");
  for (const auto& h : answer.holders) {
    text << "; " << h.pid.value_or(0) << " '" << h.command << "' " << survey::HowText(h.how);
  }
  return text.str();
}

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

  EXPECT_EQ(Holders(scan, "/dev/null"), (PidFds{{100, 0}, {200, 4}}));
  EXPECT_EQ(Holders(scan, "/dev/zero"), (PidFds{{100, 7}}));
  EXPECT_EQ(Holders(scan, "/dev/full"), PidFds{});
  EXPECT_EQ(scan.Failure(), "");
  EXPECT_FALSE(scan.OthersHidden());
}

// A process whose first thread has ended keeps its descriptors under the
// threads that are left; its own table reads empty.
TEST(DeviceHolders, FindsTheDescriptorsOfAProcessWhoseFirstThreadHasEnded) {
  ProcTree proc;
  proc.AddDir("100/fd");
  proc.Open("100/task/100", 0, "/dev/zero");  // the first thread's, not to be read again
  proc.Open("100/task/101", 5, "/dev/null");
  proc.Open("100/task/102", 5, "/dev/null");  // threads sharing one table
  proc.Open("200", 3, "/dev/null");
  proc.Open("200/task/201", 9, "/dev/zero");  // the leader's table is whole: read no further
  const DeviceHolders scan = DeviceHolders::Scan(proc.root(), 4000000);
  EXPECT_EQ(Holders(scan, "/dev/null"), (PidFds{{100, 5}, {200, 3}}));
  EXPECT_EQ(Holders(scan, "/dev/zero"), PidFds{});
}

// A scan that could not look everywhere it must says so, and does not pass
// off what it missed as nothing.
TEST(DeviceHolders, AScanThatCannotLookEverywhereFails) {
  ProcTree proc;
  EXPECT_NE(DeviceHolders::Scan(proc.Path("nonexistent"), ::getpid()).Failure(), "");

  testing_support::TempDir mountedOver;  // lists no process, not even the reader
  EXPECT_NE(DeviceHolders::Scan(mountedOver.path(), ::getpid()).Failure(), "");

  // Out of descriptors, a process's table cannot be opened; that is no
  // sign that the process ended.
  const std::string failure = stand_ins::RunInChild(/*asNobody=*/false, [] {
    // Room for /proc itself and nothing more: every lower number taken.
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd) {
      if (::fcntl(fd, F_GETFD) >= 0) highest = fd;
    }
    while (::open("/dev/null", O_RDONLY) < highest) {
    }
    const rlimit few{static_cast<rlim_t>(highest) + 3, static_cast<rlim_t>(highest) + 3};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return std::string("setrlimit failed");
    return DeviceHolders::Scan("/proc", ::getpid()).Failure();
  });
  EXPECT_NE(failure.find("Too many open files"), std::string::npos) << failure;
}

// /proc that hides other users' processes shows no trace of them; only the
// absence of the first process tells.
TEST(DeviceHolders, TellsWhenProcHidesOtherUsersProcesses) {
  ProcTree fixture;
  fs::remove(fixture.Path("1"));
  EXPECT_TRUE(DeviceHolders::Scan(fixture.root(), 4000000).OthersHidden());

  if (::geteuid() != 0) GTEST_SKIP() << "mounting a /proc that hides processes needs root";
  testing_support::TempDir hiding;
  fs::permissions(hiding.path(), fs::perms::all);
  const std::string seen = stand_ins::RunInChild(/*asNobody=*/false, [&] {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("proc", hiding.path().c_str(), "proc", 0, "hidepid=2") != 0) {
      return std::string("mount failed");
    }
    if (!stand_ins::BecomeNobody()) return std::string("still root");
    const DeviceHolders scan = DeviceHolders::Scan(hiding.path(), ::getpid());
    return std::string(scan.OthersHidden() ? "hidden" : "shown") + " " + scan.Failure();
  });
  EXPECT_EQ(seen, "hidden ");
}

// What a pass could not read is told as what its reader can do about it: an
// ordinary user can run as root; root, who sees all but what a process hid
// from it, is told which processes those are.
TEST(PassView, TellsWhatToDoAboutTheProcessesThatCouldNotBeRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "refusing a process's files to the reader needs root";
  using Processes = std::vector<std::pair<std::string, std::string>>;  // pid, command
  Processes many;
  for (int i = 0; i < 12; ++i) many.emplace_back(std::to_string(5000 + i), "p" + std::to_string(i));
  struct Case {
    Processes refused;
    bool asRoot;
    const char* note;
  };
  const Case cases[] = {
      {{{"4242", "sshd"}, {"4343", "gpg\nagent"}},
       false,
       "run as root to see every holder: the open files of 2 processes could not be read, and a "
       "port that only they use may read \"is free\""},
      // The commands are the processes' own words, escaped.
      {{{"4242", "sshd"}, {"4343", "gpg\nagent"}},
       true,
       "the open files of 2 processes could not be read: 4242 (sshd), 4343 (gpg\\x0aagent); a port "
       "that only they use may read \"is free\""},
      // A note is one line: the first ten, by pid, then how many more.
      {many, true,
       "the open files of 12 processes could not be read: 5000 (p0), 5001 (p1), 5002 (p2), 5003 "
       "(p3), 5004 (p4), 5005 (p5), 5006 (p6), 5007 (p7), 5008 (p8), 5009 (p9) and 2 more; a port "
       "that only they use may read \"is free\""},
  };
  for (const Case& c : cases) {
    ProcTree proc;
    fs::permissions(proc.root(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    for (const auto& [pid, command] : c.refused) {
      proc.AddDir(pid + "/fd");
      std::ofstream(proc.Path(pid + "/comm")) << command << "\n";
      fs::permissions(proc.Path(pid),
                      fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
      fs::permissions(proc.Path(pid + "/fd"), fs::perms::owner_all);
    }
    // Scanned as nobody, whom the fixture refuses; told as `c.asRoot` says.
    const std::string note = stand_ins::RunInChild(/*asNobody=*/true, [&] {
      const survey::PassView view =
          survey::ViewOf(DeviceHolders::Scan(proc.root(), ::getpid()), proc.root(), c.asRoot);
      return view.problem ? view.problem->detail : std::string("(nothing)");
    });
    EXPECT_EQ(note, c.note) << (c.asRoot ? "as root, " : "as an ordinary user, ")
                            << c.refused.size() << " processes refused";
  }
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
  const Node zero = NodeOf("/dev/zero");
  for (const auto& holder : everyone.HoldersOf(zero.device, zero.fileSystem)) {
    foundUs = foundUs || (holder.pid == ::getpid() && holder.fd == fd);
  }
  EXPECT_TRUE(foundUs);
  for (const auto& holder : others.HoldersOf(zero.device, zero.fileSystem)) {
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

  // 4000000 plays the reader.
  const DeviceHolders scan =
      DeviceHolders::Scan(proc.root(), 4000000, {{null.st_dev, null.st_ino}});
  EXPECT_EQ(scan.LockersOf(null.st_dev, null.st_ino), (std::vector<pid_t>{100, 0}));
  EXPECT_TRUE(scan.LocksKnownFor(null.st_dev, null.st_ino));
  EXPECT_EQ(scan.UnreadableProcesses(), 0);
  // Locks on a file not asked about are not kept, and not taken for none.
  EXPECT_TRUE(scan.LockersOf(null.st_dev, null.st_ino + 1).empty());
  EXPECT_FALSE(scan.LocksKnownFor(null.st_dev, null.st_ino + 1));

  // Cut short by the limit, the list tells nothing of any file: the lines
  // it did read are no more all the locks than none would be.
  const std::size_t length = fs::file_size(proc.Path("locks"));
  const DeviceHolders cut =
      DeviceHolders::Scan(proc.root(), 4000000, {{null.st_dev, null.st_ino}}, length - 1);
  EXPECT_FALSE(cut.LocksRead());
  EXPECT_FALSE(cut.LocksKnownFor(null.st_dev, null.st_ino));
  const DeviceHolders whole =
      DeviceHolders::Scan(proc.root(), 4000000, {{null.st_dev, null.st_ino}}, length);
  EXPECT_TRUE(whole.LocksKnownFor(null.st_dev, null.st_ino));
}

// A /proc in which processes have been ending while it was read: what is
// left of each is what a scan can meet. Holders that are still whole are
// named; the rest is passed over, and nothing stalls: a watchdog ends the
// probe's child should anything wait for good.
TEST(LinuxPortProbe, NamesTheHoldersLeftWholeInAProcWhereProcessesAreEnding) {
  stand_ins::Pty port;
  testing_support::TempDir devDir;
  testing_support::TempDir lockDir;
  const ListedPort listed = OnePort(port, devDir.path());
  ProcTree proc;
  const auto holder = [&](const std::string& pid, int fd) { proc.Open(pid, fd, port.slave()); };
  const auto comm = [&](const std::string& pid, const char* command) {
    std::ofstream(proc.Path(pid + "/comm")) << command << "\n";
  };

  holder("4000001", 3);
  comm("4000001", "minicom");
  holder("4000002", 4);  // its comm gone: it ended after its descriptors were read
  holder("4000003", 5);  // its comm cannot be read
  fs::create_directory(proc.Path("4000003/comm"));
  holder("4000004", 6);  // ended while its descriptors were read
  fs::create_symlink(proc.Path("4000004/fd/7"), proc.Path("4000004/fd/7"));
  std::ofstream(proc.Path("4000005")) << "";  // not a process, nor a directory
  proc.AddDir("4000006");
  std::ofstream(proc.Path("4000006/fd")) << "";  // its fd is no directory
  proc.AddDir("4000007");
  fs::create_symlink(proc.Path("4000007/gone"), proc.Path("4000007/fd"));
  proc.Open("4000008", 0, proc.Path("closed-meanwhile"));
  std::ofstream(proc.Path("locks")) << "1: FLOCK  ADVISORY  WRITE 4000009 00:00:1 0 EOF\n";

  const std::string holders = stand_ins::RunInChild(/*asNobody=*/false, [&] {
    survey::LinuxPortProbe probe(
        {.lockDirs = {lockDir.path()}, .procDir = proc.root(), .ttyClassDir = listed.ttyClassDir});
    return Told(probe, listed);
  });
  EXPECT_EQ(holders,
            "in use; 4000001 'minicom' open; 4000002 '' open; 4000003 '' open; 4000004 '' open");
}

// /proc has no FIFOs, but a fixture tree may: nothing writes to one, so
// reading it would wait for good. Each is read as a file that is missing.
TEST(LinuxPortProbe, AFifoInThePlaceOfAProcFileDoesNotStallThePass) {
  struct Case {
    const char* what;
    const char* fifo;  // below the fixture /proc
    const char* expected;
  };
  const Case cases[] = {
      {"a holder's comm", "4000001/comm", "in use; 4000001 '' open"},
      {"the lock list", "locks", "in use; 4000001 'minicom' open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stand_ins::Pty port;
    testing_support::TempDir devDir;
    testing_support::TempDir lockDir;
    const ListedPort listed = OnePort(port, devDir.path());
    ProcTree proc;
    proc.Open("4000001", 3, port.slave());
    std::ofstream(proc.Path("4000001/comm")) << "minicom\n";
    fs::remove(proc.Path(c.fifo));
    ASSERT_EQ(::mkfifo(proc.Path(c.fifo).c_str(), 0644), 0);

    const std::string verdict = stand_ins::RunInChild(/*asNobody=*/false, [&] {
      survey::LinuxPortProbe probe({.lockDirs = {lockDir.path()},
                                    .procDir = proc.root(),
                                    .ttyClassDir = listed.ttyClassDir});
      return Told(probe, listed);
    });
    EXPECT_EQ(verdict, c.expected);
  }
}

// The real /proc while short-lived processes come and go, each opening the
// port and ending at once, as many times over as fifty passes can meet them:
// every pass finds the process that holds the port throughout, and none
// fails.
TEST(LinuxPortProbe, FindsTheSteadyHolderWhileProcessesComeAndGoDuringScans) {
  stand_ins::Pty port;
  testing_support::TempDir devDir;
  testing_support::TempDir lockDir;
  const ListedPort listed = OnePort(port, devDir.path());
  stand_ins::Child steady = stand_ins::HoldPort(port.slave(), stand_ins::Hold::kOpen, false);

  constexpr int kShortLived = 20000;  // a bound, should the test be stopped in a debugger
  int started[2];
  ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
  stand_ins::Child churn = stand_ins::Child::Start([&] {
    ::close(started[0]);
    const char go = 'g';
    if (::write(started[1], &go, 1) != 1) return 14;
    ::close(started[1]);
    for (int i = 0; i < kShortLived; ++i) {
      const pid_t child = ::fork();
      if (child == 0) {
        const int fd = ::open(port.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ::_exit(fd < 0 ? 1 : 0);
      }
      if (child > 0) ::waitpid(child, nullptr, 0);
    }
    return 0;
  });
  ::close(started[1]);
  char go = 0;
  ASSERT_EQ(::read(started[0], &go, 1), 1);
  ::close(started[0]);

  survey::LinuxPortProbe probe(
      {.lockDirs = {lockDir.path()}, .procDir = "/proc", .ttyClassDir = listed.ttyClassDir});
  for (int pass = 0; pass < 50; ++pass) {
    ASSERT_FALSE(probe.BeginPass({listed.record}).Failed()) << "pass " << pass;
    const survey::PortAnswer answer = probe.Probe(listed.record);
    probe.EndPass();
    ASSERT_FALSE(answer.free) << "pass " << pass;
    const auto& named = answer.holders;
    ASSERT_TRUE(std::any_of(named.begin(), named.end(),
                            [&](const survey::PortHolder& h) {
                              return h.pid == steady.pid() && h.command == "opener";
                            }))
        << "pass " << pass;
  }
}

// Every devpts instance (each container, each terminal server) numbers its
// ptys from 0, so a pty of another instance with our port's number is not
// our port, and whoever has it open does not hold ours.
TEST(LinuxPortProbe, APtyOfAnotherInstanceWithThePortsNumberIsNoHolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting another devpts instance needs root";
  stand_ins::Pty port;
  testing_support::TempDir devDir;
  testing_support::TempDir lockDir;
  testing_support::TempDir otherPts;
  const ListedPort listed = OnePort(port, devDir.path());
  const unsigned number = minor(NodeOf(port.slave()).device);
  ProcTree proc;

  const std::string told = stand_ins::RunInChild(/*asNobody=*/false, [&] {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("devpts", otherPts.path().c_str(), "devpts", 0, "newinstance,ptmxmode=0666") != 0) {
      return std::string("mount failed");
    }
    // Take the other instance's numbers up to the port's own.
    const std::string ptmx = (otherPts.path() / "ptmx").string();
    for (unsigned taken = 0; taken <= number; ++taken) {
      const int master = ::open(ptmx.c_str(), O_RDWR | O_NOCTTY);
      if (master < 0 || ::unlockpt(master) != 0) return std::string("no pty");
    }
    const fs::path twin = otherPts.path() / std::to_string(number);
    if (NodeOf(twin).device != NodeOf(port.slave()).device) return std::string("no twin");
    proc.Open("4000001", 3, twin);
    survey::LinuxPortProbe probe(
        {.lockDirs = {lockDir.path()}, .procDir = proc.root(), .ttyClassDir = listed.ttyClassDir});
    const std::string twinHeld = Told(probe, listed);
    proc.Open("4000002", 4, port.slave());
    return twinHeld + " | " + Told(probe, listed);
  });
  EXPECT_EQ(told, "free | in use; 4000002 '' open");
}

}  // namespace
