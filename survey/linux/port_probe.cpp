#include "survey/linux/port_probe.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "survey/linux/kernel_console.h"
#include "survey/linux/lock_files.h"
#include "survey/linux/process_home.h"
#include "survey/linux/process_user.h"
#include "survey/linux/small_file.h"
#include "survey/linux/tty_class.h"
#include "survey/printable.h"

namespace survey {

namespace {

// Non-blocking, so that a modem port waiting for carrier answers at once;
// never our controlling terminal.
constexpr int kOpenFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// The kernel keeps a command name to 15 characters; a line of it is enough.
constexpr std::size_t kLongestCommand = 64;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Terminal programs and serial libraries flock the ports they use. Where
// /proc/locks cannot be read, a port is asked directly; our lock is
// dropped at once, before the close, so that nobody trying the port meanwhile
// is turned away because of us.
bool IsFlockedElsewhere(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return true;
  ::flock(fd, LOCK_UN);
  return false;
}

// Exclusive mode refuses a second open, but not root's: running as root, we
// got the port anyway, so ask. Only a terminal answers, so an answer also
// tells that what opened is one; kernels that cannot be asked (before 3.8)
// leave the refused open as the only sign. Nothing when it is no terminal.
std::optional<bool> ExclusiveModeOf(int fd) {
  int exclusive = 0;
  if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0) return exclusive != 0;
  if (::isatty(fd) != 1) return std::nullopt;
  return false;
}

// The name is whatever the process set, newlines included: a name cut at its
// first newline could pass for a shorter one. Only the newline the kernel
// ends it with is not part of it.
std::string CommandOf(const std::filesystem::path& procDir, pid_t pid) {
  auto comm = linux_ports::ReadSmallFile(procDir / std::to_string(pid) / "comm", kLongestCommand);
  if (!comm) return {};
  if (!comm->empty() && comm->back() == '\n') comm->pop_back();
  return std::move(*comm);
}

// Asked of the node a descriptor holds, not of its name, which may lead
// elsewhere by now.
bool MayOpen(int nodeFd) {
  if (::faccessat(nodeFd, "", R_OK | W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOENT) return false;
  // Kernels before 5.8 take no empty path; the descriptor's own link in
  // /proc leads to the same node.
  const std::string own = "/proc/self/fd/" + std::to_string(nodeFd);
  return ::faccessat(AT_FDCWD, own.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

// Whether what we opened is the node we looked at: the same file, still the
// port's device. A name can be made to lead elsewhere between the look and
// the open, and /dev/null opens and takes every question without a
// complaint; that it is a terminal, too, is told by its exclusive mode.
bool IsTheNode(int fd, const struct stat& node) {
  struct stat opened {};
  return ::fstat(fd, &opened) == 0 && S_ISCHR(opened.st_mode) && opened.st_rdev == node.st_rdev &&
         opened.st_dev == node.st_dev && opened.st_ino == node.st_ino;
}

// The group that owns a node its mode lets the group open: being added to it
// is the usual way to be allowed to. Reentrant, since ports are tried at
// once on several threads.
std::string OpeningGroupOf(const struct stat& node) {
  if ((node.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) return {};
  group entry{};
  group* owner = nullptr;
  std::vector<char> buffer(1024);
  // A group with many members needs more room; it grows to a bound.
  while (::getgrgid_r(node.st_gid, &entry, buffer.data(), buffer.size(), &owner) == ERANGE &&
         buffer.size() < 65536) {
    buffer.resize(buffer.size() * 2);
  }
  return owner != nullptr ? owner->gr_name : std::to_string(node.st_gid);
}

// Everything found to claim one port, gathered before it is told as holders.
class Claims {
 public:
  void Add(pid_t pid, HoldKind how) {
    auto [it, added] = strongest_.emplace(pid, how);
    if (!added && how > it->second) it->second = how;
  }
  void AddOpener(pid_t pid) {
    openers_.insert(pid);
    Add(pid, HoldKind::kOpen);
  }
  // A claim whose owner cannot be told.
  void AddUnowned(HoldKind how) { unowned_.insert(how); }
  bool Any() const { return !strongest_.empty() || !unowned_.empty(); }
  bool AnyOpener() const { return !openers_.empty(); }

  // Exclusive mode, and a lock whose owner the kernel does not name, belong
  // to the port rather than to a process. When one process has the port open
  // it is theirs; among several we cannot tell which, so they stand alone.
  void AddToPort(HoldKind how) {
    if (openers_.size() == 1) {
      Add(*openers_.begin(), how);
    } else {
      unowned_.insert(how);
    }
  }

  // `unseen`: some processes could not be looked into. One of them may be
  // the claimant we could not name, but where one was named they are no
  // more likely to hold the port than to hold any other; the pass's note
  // says already that the view is incomplete.
  std::vector<PortHolder> Holders(const std::filesystem::path& procDir, bool unseen) const {
    std::vector<PortHolder> holders;
    for (const auto& [pid, how] : strongest_) {
      std::string command = CommandOf(procDir, pid);
      HolderHome home = linux_ports::HomeOfProcess(procDir, pid);
      const HolderRole role = linux_ports::RoleOf(command, home);
      holders.push_back({static_cast<int>(pid), std::move(command), how,
                         linux_ports::UserOfProcess(procDir, pid), std::move(home), role});
    }
    for (const HoldKind how : unowned_) holders.push_back({std::nullopt, {}, how});
    // The kernel's console is a claimant named as surely as a process.
    const bool named = !strongest_.empty() || unowned_.count(HoldKind::kConsole) != 0;
    if (unseen && !named) holders.push_back({std::nullopt, {}, HoldKind::kUnknown});
    return holders;
  }

 private:
  std::map<pid_t, HoldKind> strongest_;  // by pid, so the order is stable
  std::set<pid_t> openers_;
  std::set<HoldKind> unowned_;
};

PortAnswer Busy(BusyReason reason) { return {false, reason, {}, {}}; }

BusyReason ReasonOfOpenError(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return BusyReason::kDenied;
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return BusyReason::kGone;
    default:
      return BusyReason::kUnknown;
  }
}

}  // namespace

namespace {

// Root is told the processes by name, as many as a line can bear.
constexpr std::size_t kUnreadNamed = 10;

// "4242 (sshd), 4343 (gpg-agent)": the commands are the processes' own
// words, escaped, since a note is one line.
std::string NamedProcesses(std::vector<pid_t> pids, const std::filesystem::path& procDir) {
  std::sort(pids.begin(), pids.end());
  std::string text;
  for (std::size_t i = 0; i < pids.size() && i < kUnreadNamed; ++i) {
    if (!text.empty()) text += ", ";
    text += std::to_string(pids[i]);
    const std::string command = CommandOf(procDir, pids[i]);
    if (!command.empty()) text += " (" + Printable(command) + ")";
  }
  if (pids.size() > kUnreadNamed) {
    text += " and " + std::to_string(pids.size() - kUnreadNamed) + " more";
  }
  return text;
}

}  // namespace

PassView ViewOf(const linux_ports::DeviceHolders& scan, const std::filesystem::path& procDir,
                bool asRoot) {
  PassView view;
  if (scan.Failed()) {
    view.problem = {Problem::Kind::kPassFailure,
                    "could not look for other programs using the ports (" + scan.Failure() +
                        "), so no port was found free"};
    return view;
  }
  // Other users' processes, unless we are root; and even root's are refused
  // a process that made itself undumpable where root lacks CAP_SYS_PTRACE.
  // An ordinary user can do one thing about either: run as root. Root can
  // only be told which processes hid themselves.
  const std::string consequence = "a port that only they use may read \"is free\"";
  const std::string runAsRoot = "run as root to see every holder: ";
  const int count = scan.UnreadableProcesses();
  const std::string unread = "the open files of " + std::to_string(count) +
                             (count == 1 ? " process" : " processes") + " could not be read";
  if (scan.OthersHidden()) {
    view.problem = {
        Problem::Kind::kPassGap,
        (asRoot ? "" : runAsRoot) + "/proc hides other users' processes, and " + consequence};
  } else if (count > 0 && asRoot) {
    view.problem = {
        Problem::Kind::kPassGap,
        unread + ": " + NamedProcesses(scan.UnreadablePids(), procDir) + "; " + consequence};
  } else if (count > 0) {
    view.problem = {Problem::Kind::kPassGap, runAsRoot + unread + ", and " + consequence};
  }
  return view;
}

namespace {

// What a pass read of the system for every port: each process's open
// descriptors, the locks, the lock directories' listings.
struct Snapshot {
  linux_ports::DeviceHolders holders;
  std::optional<linux_ports::LockFileListing> locks;
  std::chrono::steady_clock::time_point taken;
};

}  // namespace

struct LinuxPortProbe::Pass {
  LinuxProbeRoots roots;
  bool passive = false;
  pid_t self = 0;
  std::shared_ptr<Counters> counters;
  // The ports' locations, whose nodes' locks are looked up, during a pass;
  // outside one, each call reads its own.
  std::vector<std::string> locations;
  bool inPass = false;
  // Read when the pass began, and again for a port tried once it is older
  // than kSnapshotKeptFor: with ports that do not answer, a pass lasts
  // minutes, and a port is judged on what held it around its own open.
  mutable std::mutex snapshotLock;
  mutable std::shared_ptr<const Snapshot> snapshot;
  // Whether the pass could not look where it must, so that nothing it saw
  // proves a port free.
  bool failed = false;
};

namespace {

// One read of /proc costs as much as trying a hundred-odd ports, so a pass
// reads it once for every port tried within this long of it.
constexpr std::chrono::seconds kSnapshotKeptFor{1};

// `locations`: the ports whose locks are to be looked up.
std::shared_ptr<const Snapshot> TakeSnapshot(const LinuxPortProbe::Pass& pass,
                                             const std::vector<std::string>& locations,
                                             bool listLocks) {
  ++pass.counters->procScans;
  // The nodes as they are now; a port whose node is missing, or replaced by
  // the time it is probed, has its locks asked of it instead.
  std::vector<linux_ports::FileId> nodes;
  for (const std::string& location : locations) {
    struct stat node {};
    if (::stat(location.c_str(), &node) == 0) nodes.push_back({node.st_dev, node.st_ino});
  }
  auto snapshot = std::make_shared<Snapshot>(
      Snapshot{linux_ports::DeviceHolders::Scan(pass.roots.procDir, pass.self, std::move(nodes),
                                                pass.roots.lockListLimit),
               std::nullopt,
               {}});
  if (listLocks) snapshot->locks = linux_ports::LockFileListing::Take(pass.roots.lockDirs);
  snapshot->taken = std::chrono::steady_clock::now();
  return snapshot;
}

// A pass needs several descriptors at once: three to read /proc, and for
// each port tried at once two (its node, and the port or a file about it),
// besides one for each call given up that is still waiting. Short of them,
// looks fail here and there, and a lock file that could not be opened
// would pass for one that is not there.
constexpr std::size_t kDescriptorsAPassNeeds = 16;

// Why the pass cannot count on the descriptors it needs; nothing when it can.
std::optional<std::string> DescriptorShortage() {
  std::vector<int> taken;
  const int first = ::open("/", O_PATH | O_CLOEXEC);
  if (first >= 0) taken.push_back(first);
  while (first >= 0 && taken.size() < kDescriptorsAPassNeeds) {
    const int more = ::fcntl(first, F_DUPFD_CLOEXEC, 0);
    if (more < 0) break;
    taken.push_back(more);
  }
  for (const int fd : taken) ::close(fd);
  if (taken.size() >= kDescriptorsAPassNeeds) return {};
  std::string text =
      "ran out of file descriptors: only " + std::to_string(taken.size()) + " could be opened";
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    text += " of the " + std::to_string(limit.rlim_cur) + " this process may have";
  }
  return text + ", too few to look at the ports";
}

std::string Seconds(std::chrono::milliseconds time) {
  if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " s";
  return std::to_string(time.count()) + " ms";
}

// What a pass looks at before it reads /proc: its ports' nodes and the lock
// directories. Any of them may never answer (a hung file system, a
// permission event that nobody answers), so they are looked at on a thread
// of their own, and given up at the deadline.
struct FirstLooks {
  std::vector<linux_ports::FileId> nodes;
  std::optional<linux_ports::LockFileListing> locks;
  std::optional<std::string> failure;  // what did not answer in time
};

// Shared by the pass and the thread that looks, which may outlive it.
struct Looking {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::string now;  // what is being looked at, as a failure to answer tells it
  FirstLooks looks;

  void About(std::string what) {
    const std::lock_guard<std::mutex> hold(lock);
    now = std::move(what);
  }
};

void LookAround(Looking& looking, const std::vector<std::string>& locations,
                const std::vector<std::filesystem::path>& lockDirs) {
  FirstLooks looks;
  for (const std::string& location : locations) {
    looking.About("could not look at " + location);
    struct stat node {};
    if (::stat(location.c_str(), &node) == 0) looks.nodes.push_back({node.st_dev, node.st_ino});
  }
  linux_ports::LockFileListing listing;
  for (const std::filesystem::path& dir : lockDirs) {
    looking.About("could not list " + dir.string());
    listing.Add(dir);
  }
  looks.locks = std::move(listing);
  const std::lock_guard<std::mutex> hold(looking.lock);
  looking.looks = std::move(looks);
  looking.done = true;
  looking.finished.notify_all();
}

FirstLooks TakeFirstLooks(const std::vector<PortRecord>& ports,
                          const std::vector<std::filesystem::path>& lockDirs,
                          std::chrono::milliseconds deadline) {
  auto looking = std::make_shared<Looking>();
  std::vector<std::string> locations;
  locations.reserve(ports.size());
  for (const PortRecord& port : ports) locations.push_back(port.location);
  // The thread is never waited for beyond the deadline, nor joined: one
  // still stuck when the program ends is ended with it.
  const auto look = [looking, locations = std::move(locations), lockDirs] {
    LookAround(*looking, locations, lockDirs);
  };
  try {
    std::thread(look).detach();
  } catch (const std::system_error&) {
    look();  // no thread to be had: better without a deadline than not at all
  }
  std::unique_lock<std::mutex> hold(looking->lock);
  if (!looking->finished.wait_for(hold, deadline, [&] { return looking->done; })) {
    return {{}, std::nullopt, looking->now + " (no answer within " + Seconds(deadline) + ")"};
  }
  return std::move(looking->looks);
}

// What the port is to be judged on: the pass's snapshot while it is fresh,
// else a new one; nothing once the call was told to stop.
std::shared_ptr<const Snapshot> SnapshotFor(const LinuxPortProbe::Pass& pass,
                                            const PortRecord& port, const std::stop_token& stop) {
  if (!pass.inPass) {
    if (stop.stop_requested()) return nullptr;
    return TakeSnapshot(pass, {port.location}, false);
  }
  const std::lock_guard<std::mutex> hold(pass.snapshotLock);
  if (pass.snapshot && std::chrono::steady_clock::now() - pass.snapshot->taken < kSnapshotKeptFor) {
    return pass.snapshot;
  }
  if (stop.stop_requested()) return nullptr;
  pass.snapshot = TakeSnapshot(pass, pass.locations, true);
  return pass.snapshot;
}

// What the open found, and what is left to name on the pass's thread.
struct Judgement {
  PortAnswer answer{false, BusyReason::kUnknown, {}, {}};
  std::optional<Claims> claims;           // held: the claimants to name
  bool unseen = false;                    // with an unknown holder where none is named
  std::optional<struct stat> deniedNode;  // denied: the group to name
};

Judgement Judge(const LinuxPortProbe::Pass& pass, const PortRecord& port,
                const std::stop_token& stop);

class LinuxPortCall final : public PortCall {
 public:
  LinuxPortCall(std::shared_ptr<const LinuxPortProbe::Pass> pass, PortRecord port)
      : pass_(std::move(pass)), port_(std::move(port)) {}

  void Open(std::stop_token stop) override { judgement_ = Judge(*pass_, port_, stop); }

  // Names the holders, their users, and the group that may open the port:
  // /proc and the user and group databases, which may be slow (a directory
  // server) but are never the port's own answer.
  PortAnswer Answer() override {
    PortAnswer answer = std::move(judgement_.answer);
    if (judgement_.claims) {
      answer.holders = judgement_.claims->Holders(pass_->roots.procDir, judgement_.unseen);
    }
    if (judgement_.deniedNode) answer.group = OpeningGroupOf(*judgement_.deniedNode);
    return answer;
  }

 private:
  std::shared_ptr<const LinuxPortProbe::Pass> pass_;
  PortRecord port_;
  Judgement judgement_;
};

}  // namespace

LinuxPortProbe::LinuxPortProbe(LinuxProbeRoots roots) : roots_(std::move(roots)) {}

PassView LinuxPortProbe::BeginPass(const std::vector<PortRecord>& ports) {
  auto pass = std::make_shared<Pass>();
  pass->roots = roots_;
  pass->passive = passive_;
  pass->self = ::getpid();
  pass->counters = counters_;
  pass->inPass = true;
  for (const PortRecord& port : ports) pass->locations.push_back(port.location);
  // The first looks run under a deadline: a lock directory or a node may
  // never answer, and nothing else in a pass's start waits on the ports.
  std::optional<std::string> failure = DescriptorShortage();
  FirstLooks first = TakeFirstLooks(ports, roots_.lockDirs, roots_.startDeadline);
  if (!failure) failure = first.failure;
  if (!failure && first.locks) failure = first.locks->Failure();
  ++counters_->procScans;
  pass->snapshot = std::make_shared<Snapshot>(
      Snapshot{linux_ports::DeviceHolders::Scan(roots_.procDir, pass->self, std::move(first.nodes),
                                                roots_.lockListLimit),
               std::move(first.locks), std::chrono::steady_clock::now()});
  const linux_ports::DeviceHolders& holders = pass->snapshot->holders;
  PassView view = ViewOf(holders, roots_.procDir, ::geteuid() == 0);
  // Where the pass could not look, nothing it saw proves a port free.
  pass->failed = failure.has_value();
  if (pass->failed && !view.Failed()) {
    view.problem = {Problem::Kind::kPassFailure, *failure + ", so no port was found free"};
  }
  // An open port can be asked whether it is locked; without opening it,
  // /proc/locks is all there is.
  if (passive_ && !view.Failed() && !holders.LocksRead()) {
    view.problem = {Problem::Kind::kPassFailure,
                    "could not read the list of locks, " + roots_.procDir.string() + "/locks (" +
                        holders.LocksFailure() + "), so no port was found free"};
  }
  pass_ = std::move(pass);
  return view;
}

void LinuxPortProbe::EndPass() { pass_.reset(); }

bool LinuxPortProbe::SetPassive(bool passive) {
  passive_ = passive;
  return true;
}

LinuxProbeStats LinuxPortProbe::stats() const {
  return {counters_->procScans.load(), counters_->opens.load()};
}

PortAnswer LinuxPortProbe::Probe(const PortRecord& port) { return RunCall(*Prepare(port)); }

ProbeCall LinuxPortProbe::Prepare(const PortRecord& port) {
  std::shared_ptr<const Pass> pass = pass_;
  if (!pass) {
    auto own = std::make_shared<Pass>();
    own->roots = roots_;
    own->passive = passive_;
    own->self = ::getpid();
    own->counters = counters_;
    pass = std::move(own);
  }
  return std::make_shared<LinuxPortCall>(std::move(pass), port);
}

namespace {

Judgement Settled(PortAnswer answer) {
  Judgement judgement;
  judgement.answer = std::move(answer);
  return judgement;
}
Judgement Settled(BusyReason reason) { return Settled(Busy(reason)); }

// Everything that needs the port, and nothing that names anyone. Once the
// call is told to stop, whatever comes back late is the last thing it
// does: no further look, no lock taken, and what it opened is closed.
Judgement Judge(const LinuxPortProbe::Pass& pass, const PortRecord& port,
                const std::stop_token& stop) {
  // A record from another system's listing names no tty here.
  if (port.systemName.empty()) return Settled(BusyReason::kUnknown);
  const LinuxProbeRoots& roots = pass.roots;
  const bool passive = pass.passive;
  // Gone since it was listed, or something else in its place: a file that
  // root wrote to the name of an unplugged port opens, and so does another
  // device's node, but neither is the port. The node is held by a
  // descriptor that opens nothing (no driver is reached, no modem line
  // moves), so that every question below is about this one node, however
  // its name is made to lead elsewhere meanwhile.
  const Descriptor nodeFd(::open(port.location.c_str(), O_PATH | O_CLOEXEC));
  if (stop.stop_requested()) return {};
  if (!nodeFd.IsOpen()) {
    return Settled(errno == ENOENT || errno == ENOTDIR ? BusyReason::kGone : BusyReason::kUnknown);
  }
  struct stat node {};
  if (::fstat(nodeFd.Get(), &node) != 0) return Settled(BusyReason::kUnknown);
  if (!S_ISCHR(node.st_mode)) return Settled(BusyReason::kGone);
  const std::optional<dev_t> device =
      linux_ports::TtyDeviceNumber(roots.ttyClassDir, port.systemName);
  if (!device) return Settled(BusyReason::kUnknown);
  if (node.st_rdev != *device) return Settled(BusyReason::kGone);

  const std::shared_ptr<const Snapshot> snapshot = SnapshotFor(pass, port, stop);
  if (!snapshot) return {};
  const linux_ports::DeviceHolders& scan = snapshot->holders;
  // The claims that need no descriptor of ours come first.
  Claims claims;
  // The kernel's own claim, which no process shows; opening the port would
  // only add us to those writing over its messages.
  if (linux_ports::IsConsole(linux_ports::ConsolePorts(roots.ttyClassDir), port.systemName)) {
    claims.AddUnowned(HoldKind::kConsole);
  }
  const linux_ports::LockFileListing* locks = snapshot->locks ? &*snapshot->locks : nullptr;
  const linux_ports::LockClaim lock =
      linux_ports::LockClaimOn(port.systemName, roots.lockDirs, pass.self, locks);
  if (lock.kind == linux_ports::LockClaim::Kind::kLive) claims.Add(lock.pid, HoldKind::kLockFile);
  // Somebody's lock file that we may not read names somebody all the same.
  if (lock.kind == linux_ports::LockClaim::Kind::kUnreadable) {
    claims.AddUnowned(HoldKind::kLockFile);
  }
  // One that could not be looked for may be there: no proof of none.
  const bool lockUnchecked = lock.kind == linux_ports::LockClaim::Kind::kUnchecked;
  // A lock directory on a network file system may keep us there for long.
  if (stop.stop_requested()) return {};
  for (const auto& holder : scan.HoldersOf(node.st_rdev, node.st_dev)) {
    claims.AddOpener(holder.pid);
  }
  // Locks are known from the pass's list when it was read whole and this
  // node was among those it was read for (not one put in the port's place
  // since); otherwise the open port is asked, or, in passive mode, the port
  // cannot be called free.
  const bool locksKnown = scan.LocksKnownFor(node.st_dev, node.st_ino);
  bool lockNamed = false;
  bool lockUnnamed = false;
  for (const pid_t owner : scan.LockersOf(node.st_dev, node.st_ino)) {
    if (owner > 0) {
      claims.Add(owner, HoldKind::kFlock);
      lockNamed = true;
    } else {
      lockUnnamed = true;
    }
  }
  // A port this user may not open is of no more use to them than a busy
  // one. Passive mode asks the kernel without an open; otherwise the open
  // below tells the same, refused before the port's driver is reached, and
  // one call per port is saved.
  bool denied = passive && !MayOpen(nodeFd.Get());

  bool free = !claims.Any() && !lockUnnamed && !denied && !lockUnchecked;
  bool flocked = lockUnnamed;
  bool exclusive = false;
  int openError = 0;
  // Opening and closing a serial line raises and drops its modem lines, which
  // resets some attached devices. A port somebody has open already is safe to
  // open: its lines stay as the first opener set them, and our close is not
  // the last. A port that only a lock file claims may have no opener at all,
  // so it is left alone; so is every port in passive mode.
  const bool alreadyOpen = claims.AnyOpener() || lockNamed || lockUnnamed;
  if (!passive && (free || alreadyOpen)) {
    ++pass.counters->opens;
    const Descriptor opened(::open(port.location.c_str(), kOpenFlags));
    openError = errno;
    // Given up while it opened: closed as it is, asked nothing.
    if (stop.stop_requested()) return {};
    if (!opened.IsOpen()) {
      free = false;
      denied = openError == EACCES;
      // The answer exclusive mode gives everyone but root.
      exclusive = openError == EBUSY;
    } else {
      // What opened must be what every claim above was looked up for;
      // whatever else it is, the port is not there under its name.
      if (!IsTheNode(opened.Get(), node)) return Settled(BusyReason::kGone);
      const std::optional<bool> exclusiveMode = ExclusiveModeOf(opened.Get());
      if (!exclusiveMode) return Settled(BusyReason::kGone);
      openError = 0;
      // The pass read every flock from /proc/locks already; only without it
      // is the port asked, which takes two calls a port.
      if (!locksKnown) flocked = flocked || IsFlockedElsewhere(opened.Get());
      exclusive = *exclusiveMode;
      free = free && !flocked && !exclusive;
    }
  }
  // Nothing seen to claim it is no proof when the pass could not look.
  if (free && !pass.failed && !scan.Failed() && (locksKnown || !passive)) {
    return Settled(PortAnswer{true, BusyReason::kUnknown, {}, {}});
  }

  if (flocked && !lockNamed) claims.AddToPort(HoldKind::kFlock);
  if (exclusive) claims.AddToPort(HoldKind::kExclusive);
  if (claims.Any()) {
    Judgement held = Settled(BusyReason::kHeld);
    // A claim without a claimant may be one of the processes we could not
    // look into; a port that merely would not open for us is nobody's.
    held.unseen = scan.UnreadableProcesses() > 0 || scan.OthersHidden();
    held.claims = std::move(claims);
    return held;
  }
  if (denied) {
    Judgement refused = Settled(BusyReason::kDenied);
    refused.deniedNode = node;
    return refused;
  }
  if (openError != 0) return Settled(ReasonOfOpenError(openError));
  return Settled(BusyReason::kUnknown);
}

}  // namespace

}  // namespace survey
