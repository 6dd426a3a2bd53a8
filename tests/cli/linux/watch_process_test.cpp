// quillmere-cli --watch as a process, on a fixture /sys/class/tty and /dev
// bound over the real ones in a private mount namespace, and in a network
// namespace of its own, where the kernel's uevents do not reach it (as in
// many containers): the nodes coming and going in /dev must wake it alone.
// It only lists; no port is opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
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
  stand_ins::Child Start(int out, int err, bool deaf) {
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
      ::alarm(60);  // a watchdog for a watch that no signal ends
      ::execl(QUILLMERE_CLI, QUILLMERE_CLI, "--watch", "--json", static_cast<char*>(nullptr));
      return 127;
    });
  }

  // As the kernel adds a port: its tty, then its node.
  void Plug() {
    fs::create_directory(tty_ / "ttyUSB0");
    fs::create_directory_symlink(device_, tty_ / "ttyUSB0" / "device");
    std::ofstream(tty_ / "ttyUSB0" / "dev") << "188:0\n";
    std::ofstream(dev_ / "ttyUSB0") << "";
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

// A watch tells each port that comes or goes, and ends on Ctrl-C between
// two lines. Without inotify, and where no uevent reaches it, it could hear
// nothing: it says so once and looks again every second, so that a port
// plugged in is still told.
TEST(WatchProcess, TellsAPortAddedAndRemovedAndEndsOnInterruptionHearingOrNot) {
  if (::geteuid() != 0) GTEST_SKIP() << "binding fixture trees over /sys and /dev needs root";
  for (const bool deaf : {false, true}) {
    SCOPED_TRACE(deaf ? "without inotify or uevents" : "hearing");
    // Deafness is a user namespace that allows no inotify.
    if (deaf && testing_support::kThreadSanitizedBuild) {
      GTEST_SKIP() << testing_support::kNeedsASingleThreadedChild;
    }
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

}  // namespace
