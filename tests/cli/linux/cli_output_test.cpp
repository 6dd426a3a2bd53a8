// quillmere-cli as a process whose output goes nowhere, or that runs out of
// memory: the report is lost, and the exit status must say so. Only --help,
// --version, the plain listing and --watch are run, which open no port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "stand_ins.h"
#include "temp_dir.h"

namespace {

struct Ran {
  int status;
  std::string err;
};

// Runs quillmere-cli with `argument`, its standard output set up by
// `setUpOutput` in the child.
Ran RunCli(const char* argument, void (*setUpOutput)()) {
  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) stand_ins::ThrowErrno("pipe2");
  stand_ins::Child child = stand_ins::Child::Start([&] {
    ::dup2(errPipe[1], STDERR_FILENO);
    setUpOutput();
    ::execl(QUILLMERE_CLI, QUILLMERE_CLI, argument, static_cast<char*>(nullptr));
    return 127;
  });
  ::close(errPipe[1]);
  const std::string err = stand_ins::ReadToEndAndClose(errPipe[0]);
  return {child.Wait(), err};
}

TEST(CliProcess, AReportThatCannotBeWrittenIsAnError) {
  struct Case {
    const char* what;
    void (*setUpOutput)();
  };
  const Case cases[] = {
      {"to a full device",
       [] {
         const int full = ::open("/dev/full", O_WRONLY);
         ::dup2(full, STDOUT_FILENO);
       }},
      {"to a closed output", [] { ::close(STDOUT_FILENO); }},
  };
  for (const Case& c : cases) {
    for (const char* argument : {"--help", "--long"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + argument);
      const Ran ran = RunCli(argument, c.setUpOutput);
      EXPECT_EQ(ran.status, 74);
      EXPECT_NE(ran.err.find("quillmere-cli: cannot write the report"), std::string::npos)
          << ran.err;
    }
  }
}

TEST(CliProcess, AReportThatWasWrittenSucceeds) {
  const Ran ran = RunCli("--help", [] {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
  });
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.err, "");
}

// Runs quillmere-cli with `arguments`, after `setUp` in the child, and
// hands back its status and standard error. A watchdog alarm ends a run that
// would go on for good (the status is then -1); it is no measure of speed.
Ran RunCli(const std::vector<std::string>& arguments, const std::function<void()>& setUp) {
  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) stand_ins::ThrowErrno("pipe2");
  std::vector<char*> argv = {const_cast<char*>(QUILLMERE_CLI)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.data()));
  argv.push_back(nullptr);
  stand_ins::Child child = stand_ins::Child::Start([&] {
    ::dup2(errPipe[1], STDERR_FILENO);
    setUp();
    ::alarm(20);
    ::execv(QUILLMERE_CLI, argv.data());
    return 127;
  });
  ::close(errPipe[1]);
  const std::string err = stand_ins::ReadToEndAndClose(errPipe[0]);
  return {child.Wait(), err};
}

void ToFullDevice() { ::dup2(::open("/dev/full", O_WRONLY), STDOUT_FILENO); }

// A watch ends at the first line it cannot write, with the error that
// stopped it; it does not write on into the void until interrupted.
TEST(CliProcess, AWatchEndsAtTheFirstLineItCannotWrite) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--watch"}, {"--watch", "--json"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const Ran ran = RunCli(arguments, ToFullDevice);
    EXPECT_EQ(ran.status, 74);
    EXPECT_EQ(ran.err, "quillmere-cli: cannot write the report: No space left on device\n");
  }
}

// A standard descriptor closed at start is given to nothing the program
// opens: a watch with its output closed would otherwise have its socket
// take descriptor 1 and write the listing into it, on until a signal.
TEST(CliProcess, AWatchWithItsOutputClosedEndsAtOnce) {
  struct Case {
    const char* what;
    std::vector<int> closed;
  };
  const Case cases[] = {{"standard output closed", {STDOUT_FILENO}},
                        {"standard input and output closed", {STDIN_FILENO, STDOUT_FILENO}}};
  for (const Case& c : cases) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--watch"}, {"--watch", "--json"}}) {
      SCOPED_TRACE(std::string(c.what) + ", " + ::testing::PrintToString(arguments));
      const Ran ran = RunCli(arguments, [&] {
        for (const int fd : c.closed) ::close(fd);
      });
      EXPECT_EQ(ran.status, 74) << "(-1: still watching when the watchdog ended it)";
      EXPECT_EQ(ran.err, "quillmere-cli: cannot write the report: Bad file descriptor\n");
    }
  }
}

// A reader that has gone (`quillmere-cli --long | head -1`, a watch piped into
// a script that has stopped reading) ends the program quietly with 141, the
// status a shell gives a program SIGPIPE ended, whether SIGPIPE was left to
// end it or was ignored by whoever started it.
TEST(CliProcess, AReaderThatHasGoneEndsItQuietly) {
  for (const bool pipeSignalIgnored : {false, true}) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--long"}, {"--json"}, {"--help"}, {"--watch", "--json"}}) {
      SCOPED_TRACE(::testing::PrintToString(arguments) +
                   (pipeSignalIgnored ? ", SIGPIPE ignored" : ", SIGPIPE as it comes"));
      const Ran ran = RunCli(arguments, [pipeSignalIgnored] {
        int output[2];
        if (::pipe(output) != 0) ::_exit(98);
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        ::signal(SIGPIPE, pipeSignalIgnored ? SIG_IGN : SIG_DFL);
      });
      EXPECT_EQ(ran.status, 141);
      EXPECT_EQ(ran.err, "");
    }
  }
}

// Whether quillmere-cli --version runs to its end within `bytes` of address
// space.
bool RunsWithin(rlim_t bytes) {
  const Ran ran = RunCli({"--version"}, [bytes] {
    ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &limit);
  });
  return ran.status == 0;
}

// Memory that cannot be had ends the program with a message and its own
// status, not with an abort and nothing said. The program is given the
// address space it needs to start and to take a few large arguments onto its
// stack, and too little to copy them as it reads its command line.
TEST(CliProcess, RunningOutOfMemoryIsSaidAndEndsWithItsStatus) {
  constexpr rlim_t kMiB = 1 << 20;
  rlim_t enough = 512 * kMiB;
  if (!RunsWithin(enough))
    GTEST_SKIP() << "this build does not start within an address-space limit";
  // The least it needs, to within 64 KiB.
  rlim_t tooLittle = kMiB;
  while (enough - tooLittle > 64 * 1024) {
    const rlim_t middle = tooLittle + (enough - tooLittle) / 2;
    (RunsWithin(middle) ? enough : tooLittle) = middle;
  }
  constexpr std::size_t kArgumentBytes = 100'000;  // less than the kernel's limit for one
  constexpr std::size_t kArguments = 50;           // and all within its limit of 6 MiB
  constexpr rlim_t kAllArguments = kArgumentBytes * kArguments;
  std::vector<std::string> arguments = {"--version"};
  for (std::size_t i = 0; i < kArguments; ++i) {
    arguments.push_back("--match=" + std::string(kArgumentBytes, 'x'));
  }

  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  const Ran ran = RunCli(arguments, [&] {
    ::dup2(output[1], STDOUT_FILENO);
    // Room on the stack for the arguments, and in the address space for
    // them once and a half: not for a copy of them all.
    rlimit stack{};
    ::getrlimit(RLIMIT_STACK, &stack);
    stack.rlim_cur = std::max<rlim_t>(stack.rlim_cur, 4 * kAllArguments + 8 * kMiB);
    ::setrlimit(RLIMIT_STACK, &stack);
    const rlim_t bytes = enough + kAllArguments + kAllArguments / 2;
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &limit);
  });
  ::close(output[1]);
  EXPECT_EQ(ran.status, 71);
  EXPECT_EQ(ran.err, "quillmere-cli: out of memory\n");
  EXPECT_EQ(stand_ins::ReadToEndAndClose(output[0]), "") << "no half a report";
}

// A fixture machine of four ports, bound over /sys/class/tty and /dev in
// the child's own mount namespace: a passive Find over it opens nothing.
class FixturePorts {
 public:
  FixturePorts() {
    namespace fs = std::filesystem;
    fs::create_directories(dev_);
    const fs::path device = root_.path() / "devices/usb1/1-2/1-2:1.0";
    fs::create_directories(device);
    for (int i = 0; i < 4; ++i) {
      const std::string name = "ttyUSB" + std::to_string(i);
      fs::create_directories(tty_ / name);
      fs::create_directory_symlink(device, tty_ / name / "device");
      std::ofstream(tty_ / name / "dev") << "188:" << i << "\n";
      std::ofstream(dev_ / name) << "";
    }
  }
  // In the child, before it execs: false when it cannot be set up.
  bool BindOverTheSystems() const {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(tty_.c_str(), "/sys/class/tty", nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(dev_.c_str(), "/dev", nullptr, MS_BIND, nullptr) == 0;
  }

 private:
  testing_support::TempDir root_;
  std::filesystem::path tty_ = root_.path() / "class-tty";
  std::filesystem::path dev_ = root_.path() / "dev";
};

// Memory may run out anywhere: on the main thread as the report is built, on
// a pass's thread, for the exception that would tell it. Swept over address
// spaces from the least the program starts in to ample, on a small stack,
// every run ends with a status of its own; none aborts, and each that ran
// out says so.
TEST(CliProcess, MemoryThatRunsOutAnywhereEndsWithItsStatus) {
  if (::geteuid() != 0) GTEST_SKIP() << "binding fixture trees over /sys and /dev needs root";
  constexpr rlim_t kKiB = 1024;
  const FixturePorts machine;
  const auto runWithin = [&](rlim_t bytes) {
    return RunCli({"--find", "--passive", "--json"}, [&] {
      if (!machine.BindOverTheSystems()) ::_exit(90);
      ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
      const rlimit stack{256 * kKiB, 256 * kKiB};
      ::setrlimit(RLIMIT_STACK, &stack);
      const rlimit limit{bytes, bytes};
      ::setrlimit(RLIMIT_AS, &limit);
    });
  };
  const auto versionWithin = [&](rlim_t bytes) {
    return RunCli({"--version"}, [&] {
      ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
      const rlimit stack{256 * kKiB, 256 * kKiB};
      ::setrlimit(RLIMIT_STACK, &stack);
      const rlimit limit{bytes, bytes};
      ::setrlimit(RLIMIT_AS, &limit);
    });
  };
  // Where it starts: below, the loader cannot map the program.
  rlim_t least = 1024 * kKiB;
  while (least < 512 * 1024 * kKiB && runWithin(least).status != 0) least *= 2;
  if (least >= 512 * 1024 * kKiB) {
    GTEST_SKIP() << "this build does not start within an address-space limit";
  }
  rlim_t tooLittle = least / 2;
  while (least - tooLittle > 16 * kKiB) {
    const rlim_t middle = tooLittle + (least - tooLittle) / 2;
    (runWithin(middle).status == 0 ? least : tooLittle) = middle;
  }
  std::map<int, int> endings;  // by status
  std::vector<std::string> aborted;
  for (rlim_t bytes = least > 3072 * kKiB ? least - 3072 * kKiB : 0; bytes < least + 1024 * kKiB;
       bytes += 16 * kKiB) {
    const Ran ran = runWithin(bytes);
    ++endings[ran.status];
    // Below what it needs to load, the loader says so, or (glibc's, in
    // part of that range) dies of it silently: a run the same limit does
    // not even let print its version never started.
    const bool loaderDied =
        ran.status == -1 && ran.err.empty() && versionWithin(bytes).status == -1;
    const bool started =
        ran.err.find("error while loading shared libraries") == std::string::npos &&
        ran.err.find("cannot allocate TLS") == std::string::npos && !loaderDied;
    if (ran.status == 90) FAIL() << "the fixture could not be bound";
    if (ran.status == 71) {
      EXPECT_EQ(ran.err, "quillmere-cli: out of memory\n") << bytes / kKiB << " KiB";
    } else if (started && ran.status != 0 && ran.status != 70 && ran.status != 4) {
      aborted.push_back(std::to_string(bytes / kKiB) + " KiB: status " +
                        std::to_string(ran.status) + ", said \"" + ran.err + "\"");
    }
  }
  std::string seen;
  for (const auto& [status, runs] : endings) {
    seen += " " + std::to_string(status) + ": " + std::to_string(runs) + " runs;";
  }
  EXPECT_TRUE(aborted.empty()) << aborted.size() << " runs ended otherwise, the first "
                               << aborted.front() << "; all ended with" << seen;
  EXPECT_GT(endings[71], 0) << "no run ran out of memory:" << seen;
}

}  // namespace
