// The quillmere program itself, started as a user would start it where no
// window can be opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace {

// Starts the built program as a child process with a chosen argument list and environment, then
// checks how it ended and exactly what it wrote. RunProgram spawns it, waits for it and collects
// its output into an Ended, whose fields the cases compare with the expected status and text. The
// cases cover a start with no usable display, unknown options, help and version.
constexpr const char* kNoDisplayLine =
    "quillmere: there is no display to open the window on; "
    "quillmere-cli prints the same survey in a terminal.\n";

// Only a program that hangs runs this long; it is ended and the case fails.
constexpr auto kHangGuard = std::chrono::seconds(60);

// The defaults stand for a run that never started or did not exit by itself. A status of -1 equals
// no real exit status (0 to 255), so a check of the status fails too.
struct Ended {
  bool exited = false;  // by itself, with a status; not by a signal nor by the guard
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as an empty string, the same as a program that wrote nothing.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the program with `arguments` in an environment that holds only
// `environment`, its output caught in files.
Ended RunProgram(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment) {
  const testing_support::TempDir dir;
  const auto out = dir.path() / "out";
  const auto err = dir.path() / "err";

  // `argv` points into these strings, so the list must be complete before the pointers are taken;
  // a later insertion could move them. For {"--watch"} the child gets the program, "--watch" and
  // the closing null.
  std::vector<std::string> words = {QUILLMERE_PROGRAM};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // A copy, because envp needs pointers to non-const text. With an empty list envp holds just the
  // closing null, so the child does not inherit even the DISPLAY of the test's own session.
  std::vector<std::string> variables = environment;
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, zero for success, and takes argv[0] as a path
  // without searching PATH.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Ended ended;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return ended;
  }

  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  // With WNOHANG waitpid returns 0 at once while the child runs, so the deadline is looked at
  // about every 20 ms.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    // The second waitpid blocks until the killed child is reaped, which leaves no zombie and fills
    // in `status` for the macros below.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "still running: it found something to open its window on";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // WEXITSTATUS has a meaning only after a normal exit: exit(1) gives true and 1, an abort gives
  // false and -1.
  ended.exited = WIFEXITED(status);
  ended.status = ended.exited ? WEXITSTATUS(status) : -1;
  ended.out = ReadAll(out);
  ended.err = ReadAll(err);
  return ended;
}

// Standard error is compared whole, so a warning from Qt beside the expected line fails the case
// as well.
TEST(Program, WithoutADisplaySaysSoInOneLineAndEndsWithOne) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
  };
  const Case cases[] = {
      {"no display at all", {}, {}},
      {"a display that is not there", {}, {"DISPLAY=:65000"}},
      {"Qt's X11 platform asked for", {}, {"QT_QPA_PLATFORM=xcb"}},
      {"watching", {"--watch"}, {}},
  };
  for (const Case& c : cases) {
    const Ended ended = RunProgram(c.arguments, c.environment);
    EXPECT_TRUE(ended.exited) << c.what << ": ended by a signal (Qt's abort is 134)";
    EXPECT_EQ(ended.status, 1) << c.what;
    EXPECT_EQ(ended.err, kNoDisplayLine) << c.what;
    EXPECT_EQ(ended.out, "") << c.what;
  }
}

// Qt's own options would open the window on a platform that needs no
// display: they are not Qt's, and not the program's either.
TEST(Program, AWordItDoesNotKnowIsAUsageErrorThatReachesNoDisplay) {
  const std::vector<std::string> cases[] = {
      {"-platform", "offscreen"},
      {"-reverse", "-style", "fusion", "-platform", "offscreen"},
      {"--watch", "--wach"},
  };
  for (const auto& arguments : cases) {
    const Ended ended = RunProgram(arguments, {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_TRUE(ended.exited) << arguments[0];
    EXPECT_EQ(ended.status, 64) << arguments[0];
    EXPECT_EQ(ended.out, "") << arguments[0];
    // The first word the program does not know is the one it must name: "--wach" after the valid
    // "--watch", and "-reverse" alone although "-style" follows it.
    const std::string unknown = arguments[0] == "--watch" ? arguments[1] : arguments[0];
    EXPECT_EQ(ended.err, "quillmere: unknown option '" + unknown +
                             "'\nusage: quillmere [--watch]\n       quillmere --help | --version\n")
        << arguments[0];
  }
}

TEST(Program, HelpTellsTheWindowsOptionsWithoutADisplay) {
  for (const char* help : {"--help", "-h"}) {
    const Ended ended = RunProgram({help}, {});
    EXPECT_TRUE(ended.exited) << help;
    EXPECT_EQ(ended.status, 0) << help;
    EXPECT_EQ(ended.err, "") << help;
    // Only the first line is fixed; the rest is searched for pieces. The spaces around "  --watch
    // " make it match the list of options and not the "[--watch]" of the usage line.
    EXPECT_TRUE(ended.out.starts_with("usage: quillmere [--watch]\n")) << ended.out;
    for (const char* told :
         {"  --watch ", "  -h, --help ", "  --version ", "F5", "Ctrl+C", "Shift+F10"}) {
      EXPECT_NE(ended.out.find(told), std::string::npos) << help << " tells " << told;
    }
  }
}

TEST(Program, TellsItsVersionWithoutADisplay) {
  const Ended ended = RunProgram({"--version"}, {});
  EXPECT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.out, std::string("quillmere ") + QUILLMERE_PROJECT_VERSION + "\n");
  EXPECT_EQ(ended.err, "");
}

}  // namespace
