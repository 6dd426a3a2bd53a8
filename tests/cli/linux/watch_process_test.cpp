// quillmere-cli --watch as a process, on a fixture /sys/class/tty and /dev
// bound over the real ones in a private mount namespace, and in a network
// namespace of its own, where the kernel's uevents do not reach it (as in
// many containers): the nodes coming and going in /dev must wake it alone.
// It only lists; no port is opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "line_reader.h"
#include "sanitized_build.h"
#include "stand_ins.h"
#include "survey/linux/change_signal.h"
#include "temp_dir.h"
#include "wake_printing.h"

namespace {

namespace fs = std::filesystem;

using testing_support::LineReader;

std::string EventOf(const std::string& line) {
  const auto event = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (event.is_discarded()) return "not JSON: " + line;
  if (event["event"] == "listed") return "listed " + std::to_string(event["ports"].size());
  return event["event"].get<std::string>() + " " + event["port"]["port"].get<std::string>();
}

// Writes `text` to a file of /proc, as a child setting up its namespaces.
bool WriteProc(const char* path, const char* text) {
  std::ofstream file(path);
  file << text;
  file.flush();
  return static_cast<bool>(file);
}

// A fixture machine: its /sys/class/tty and /dev, and a watch over them.
class FixtureWatch {
 public:
  FixtureWatch() {
    fs::create_directories(tty_);
    fs::create_directories(dev_);
    fs::create_directories(device_);
  }

  // Starts quillmere-cli --watch --json over the fixture trees. A deaf watch
  // may not have inotify: its user namespace allows no instance of it, as
  // when a user has used up their own.
  // `timeZone`, when given, is the child's TZ; the watchdog ends a watch
  // that nothing else ends after `watchdog` seconds.
  stand_ins::Child Start(int out, int err, bool deaf, const char* timeZone = nullptr,
                         unsigned watchdog = 60) {
    return stand_ins::Child::Start([&] {
      if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return 20;
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 21;
      if (::mount(tty_.c_str(), "/sys/class/tty", nullptr, MS_BIND, nullptr) != 0) return 22;
      if (::mount(dev_.c_str(), "/dev", nullptr, MS_BIND, nullptr) != 0) return 23;
      if (deaf) {
        if (::unshare(CLONE_NEWUSER) != 0) return 24;
        if (!WriteProc("/proc/self/setgroups", "deny") ||
            !WriteProc("/proc/self/uid_map", "0 0 1") ||
            !WriteProc("/proc/self/gid_map", "0 0 1") ||
            !WriteProc("/proc/sys/user/max_inotify_instances", "0")) {
          return 25;
        }
      }
      ::dup2(out, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      if (timeZone != nullptr) ::setenv("TZ", timeZone, 1);
      ::alarm(watchdog);  // for a watch that no signal ends
      ::execl(QUILLMERE_CLI, QUILLMERE_CLI, "--watch", "--json", static_cast<char*>(nullptr));
      return 127;
    });
  }

  // Starts the watch with its standard error to /dev/null; `reading` gets
  // the reading end of its output.
  stand_ins::Child StartQuiet(int& reading, bool deaf, const char* timeZone = nullptr,
                              unsigned watchdog = 60) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) stand_ins::ThrowErrno("pipe2");
    const int errors = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    stand_ins::Child watcher = Start(output[1], errors, deaf, timeZone, watchdog);
    ::close(output[1]);
    ::close(errors);
    reading = output[0];
    return watcher;
  }

  // As the kernel adds a port: its tty, then its node.
  void Plug() {
    fs::create_directory(tty_ / "ttyUSB0");
    fs::create_directory_symlink(device_, tty_ / "ttyUSB0" / "device");
    std::ofstream(tty_ / "ttyUSB0" / "dev") << "188:0\n";
    std::ofstream(dev_ / "ttyUSB0") << "";
  }
  // As udev names a port after the kernel made it: /dev/serial/by-id, made
  // with the first link.
  void LinkById(const std::string& name) {
    fs::create_directories(dev_ / "serial" / "by-id");
    fs::create_symlink("../../ttyUSB0", dev_ / "serial" / "by-id" / name);
  }
  void Unplug() {
    fs::remove(dev_ / "ttyUSB0");
    fs::remove_all(tty_ / "ttyUSB0");
  }

 private:
  testing_support::TempDir root_;
  fs::path tty_ = root_.path() / "class-tty";
  fs::path dev_ = root_.path() / "dev";
  fs::path device_ = root_.path() / "devices/usb1/1-2/1-2:1.0";
};

// Deafness is a user namespace that allows no inotify, which a process of
// more than one thread may not enter.
bool CannotBeDeaf(bool deaf) { return deaf && testing_support::kThreadSanitizedBuild; }

// A watch tells each port that comes or goes, and ends on Ctrl-C between
// two lines. Without inotify, and where no uevent reaches it, it could hear
// nothing: it says so once and looks again every second, so that a port
// plugged in is still told.
TEST(WatchProcess, TellsAPortAddedAndRemovedAndEndsOnInterruptionHearingOrNot) {
  if (::geteuid() != 0) GTEST_SKIP() << "binding fixture trees over /sys and /dev needs root";
  for (const bool deaf : {false, true}) {
    SCOPED_TRACE(deaf ? "without inotify or uevents" : "hearing");
    if (CannotBeDeaf(deaf)) GTEST_SKIP() << testing_support::kNeedsASingleThreadedChild;
    FixtureWatch machine;
    int output[2], errors[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    stand_ins::Child watcher = machine.Start(output[1], errors[1], deaf);
    ::close(output[1]);
    ::close(errors[1]);
    LineReader lines(output[0]);
    LineReader warnings(errors[0]);

    if (deaf) {
      const std::string warning = warnings.Next();
      EXPECT_NE(warning.find("quillmere-cli: cannot watch /dev"), std::string::npos) << warning;
      EXPECT_NE(warning.find("looking again every second"), std::string::npos) << warning;
    }
    EXPECT_EQ(EventOf(lines.Next()), "listed 0");
    machine.Plug();
    EXPECT_EQ(EventOf(lines.Next()), "added COM33");
    machine.Unplug();
    EXPECT_EQ(EventOf(lines.Next()), "removed COM33");

    ::kill(watcher.pid(), SIGINT);
    EXPECT_EQ(watcher.Wait(), 0);
    EXPECT_EQ(lines.Next(), "(the output ended)") << "nothing half-written after the last line";
    EXPECT_EQ(warnings.Next(), "(the output ended)") << "nothing more said";
  }
}

// udev's links come after the node: a watch tells the port when it comes,
// and tells it again, as changed, when its by-id name has come, whether it
// hears /dev or looks again every second.
TEST(WatchProcess, TellsAPortAgainWhenItsByIdLinkComesLater) {
  if (::geteuid() != 0) GTEST_SKIP() << "binding fixture trees over /sys and /dev needs root";
  constexpr const char* kLink = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  for (const bool deaf : {false, true}) {
    SCOPED_TRACE(deaf ? "without inotify or uevents" : "hearing");
    if (CannotBeDeaf(deaf)) GTEST_SKIP() << testing_support::kNeedsASingleThreadedChild;
    FixtureWatch machine;
    int output = -1;
    stand_ins::Child watcher = machine.StartQuiet(output, deaf);
    LineReader lines(output);

    EXPECT_EQ(EventOf(lines.Next()), "listed 0");
    machine.Plug();
    const std::string added = lines.Next();
    EXPECT_EQ(EventOf(added), "added COM33");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    machine.LinkById(kLink);
    const std::string changed = lines.Next();
    ASSERT_EQ(EventOf(changed), "changed COM33") << changed;
    const auto event = nlohmann::json::parse(changed);
    EXPECT_EQ(event["port"]["device"]["by_id"],
              nlohmann::json::array({std::string("/dev/serial/by-id/") + kLink}))
        << changed;
    ::kill(watcher.pid(), SIGINT);
    EXPECT_EQ(watcher.Wait(), 0);
  }
}

// A watch whose reader has gone (`--watch --json | head -1`) ends then, with
// the status of a reader gone, not at the next change it would fail to tell.
TEST(WatchProcess, AWatchWhoseReaderHasGoneEndsAtOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "binding fixture trees over /sys and /dev needs root";
  FixtureWatch machine;
  int output = -1;
  stand_ins::Child watcher = machine.StartQuiet(output, /*deaf=*/false, nullptr, /*watchdog=*/20);
  // One line, as head -1 reads it, and gone.
  std::string first;
  for (char c = 0; c != '\n' && ::read(output, &c, 1) == 1;) first += c;
  ::close(output);
  EXPECT_EQ(EventOf(first.substr(0, first.size() - 1)), "listed 0");
  EXPECT_EQ(watcher.Wait(), 141) << "(-1: still watching when the watchdog ended it)";
}

// The time of each event is the local time with its offset, whatever zone
// the user lives in.
TEST(WatchProcess, EventsCarryTheLocalTimeWithItsOffset) {
  if (::geteuid() != 0) GTEST_SKIP() << "binding fixture trees over /sys and /dev needs root";
  struct Case {
    const char* timeZone;
    const char* offset;
  };
  const Case cases[] = {{"UTC0", "+00:00"}, {"QMT-05:30", "+05:30"}, {"QMT+03", "-03:00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeZone);
    FixtureWatch machine;
    int output = -1;
    stand_ins::Child watcher = machine.StartQuiet(output, false, c.timeZone);
    LineReader lines(output);
    const std::string listed = lines.Next();
    const auto event = nlohmann::json::parse(listed, nullptr, false);
    ASSERT_FALSE(event.is_discarded()) << listed;
    const std::string time = event.value("time", "");
    EXPECT_TRUE(time.ends_with(c.offset)) << time;
    ::kill(watcher.pid(), SIGINT);
    EXPECT_EQ(watcher.Wait(), 0);
  }
}

// Out of descriptors, a watch can neither read the map nor make the
// descriptors it would listen on: Ctrl-C, a polite kill and a hang-up must
// still end it, as they end any watch.
TEST(WatchProcess, AWatchOutOfDescriptorsStillEndsOnASignal) {
  if (testing_support::kSanitizedBuild) GTEST_SKIP() << testing_support::kNeedsDescriptorsOfItsOwn;
  for (const int ending : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(ending));
    int errors[2];
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    stand_ins::Child watcher = stand_ins::Child::Start([&] {
      ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
      ::dup2(errors[1], STDERR_FILENO);
      ::close_range(3, ~0U, 0);
      const rlimit four{4, 4};  // standard input, output, error, and one
      if (::setrlimit(RLIMIT_NOFILE, &four) != 0) return 30;
      ::alarm(60);  // a watchdog for a watch that no signal ends
      ::execl(QUILLMERE_CLI, QUILLMERE_CLI, "--watch", static_cast<char*>(nullptr));
      return 127;
    });
    ::close(errors[1]);
    LineReader warnings(errors[0]);
    std::string line;
    do {
      line = warnings.Next();
    } while (line.find("still watching") == std::string::npos && !line.starts_with("("));
    ASSERT_NE(line.find("the device map cannot be read; still watching"), std::string::npos)
        << line;
    ::kill(watcher.pid(), ending);
    EXPECT_EQ(watcher.Wait(), 0);
  }
}

// A timeout longer than poll can take at once is waited in parts: the wait
// neither takes it for a short one and ends early, nor for none at all.
TEST(LinuxChangeSignal, ALongTimeoutWaitsForTheChange) {
  using std::chrono::milliseconds;
  for (const milliseconds timeout :
       {milliseconds(4'294'967'296LL + 200), milliseconds(3'000'000'000LL),
        milliseconds(1'000'000'000'000'000LL)}) {
    SCOPED_TRACE(timeout.count());
    testing_support::TempDir dev;
    survey::LinuxChangeSignal changes(dev.path());
    ASSERT_TRUE(changes.WatchesNodes());
    auto woke = std::async(std::launch::async, [&] { return changes.Wait(timeout); });
    // Longer than a wait that took the timeout for a few hundred
    // milliseconds would last.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::ofstream(dev.path() / "ttyUSB0") << "";
    ASSERT_EQ(woke.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "still waiting after the change";
    EXPECT_EQ(woke.get(), survey::ChangeSignal::Wake::kChanged);
  }
}

// A caller that waits in slices shorter than a second (the window does, to
// see whether it is closing) must still have a deaf watch look again every
// second: the second runs across its waits, not from the start of each.
TEST(LinuxChangeSignal, ADeafWatchLooksAgainWhateverSlicesItIsWaitedIn) {
  testing_support::TempDir dev;
  survey::LinuxChangeSignal changes(dev.path() / "not-there", survey::Interruptions::kLeftAlone);
  ASSERT_FALSE(changes.WatchesNodes());
  ASSERT_TRUE(changes.Deafness().has_value());
  using Clock = std::chrono::steady_clock;
  const auto giveUp = Clock::now() + std::chrono::seconds(20);
  int slices = 0;
  survey::ChangeSignal::Wake wake = survey::ChangeSignal::Wake::kTimedOut;
  while (wake != survey::ChangeSignal::Wake::kChanged && Clock::now() < giveUp) {
    wake = changes.Wait(std::chrono::milliseconds(250));
    ++slices;
  }
  EXPECT_EQ(wake, survey::ChangeSignal::Wake::kChanged)
      << "waited " << slices << " slices of 250 ms and it never looked again";
}

// A watch whose output's reader has gone ends at once: a pipe whose reading
// end is closed, a terminal hung up. An output still read, or one that has
// no reader to lose, leaves the wait to its timeout.
TEST(LinuxChangeSignal, AWaitEndsWhenTheOutputsReaderHasGone) {
  struct Case {
    const char* what;
    // The output, and its other end when it has one: closed before the wait
    // when the reader is to be gone, after it otherwise.
    std::function<int(int& other)> make;
    bool gone;
  };
  const auto pipe = [](int& other) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    other = ends[0];
    return ends[1];
  };
  const Case cases[] = {
      {"a pipe whose reader closed", pipe, true},
      {"a terminal hung up",
       [](int& other) {
         int controller = -1, terminal = -1;
         if (::openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0) return -1;
         other = controller;
         return terminal;
       },
       true},
      {"a pipe still read", pipe, false},
      {"a file",
       [](int& other) {
         other = -1;
         return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir dev;
    int other = -1;
    const int output = c.make(other);
    ASSERT_GE(output, 0);
    if (c.gone) ::close(other);
    survey::LinuxChangeSignal changes(dev.path(), survey::Interruptions::kLeftAlone, output);
    const auto wake = changes.Wait(c.gone ? std::chrono::seconds(20) : std::chrono::seconds(1));
    EXPECT_EQ(wake, c.gone ? survey::ChangeSignal::Wake::kReaderGone
                           : survey::ChangeSignal::Wake::kTimedOut);
    if (!c.gone && other >= 0) ::close(other);
    ::close(output);
  }
}

}  // namespace
