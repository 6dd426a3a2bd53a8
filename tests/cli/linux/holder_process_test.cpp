// quillmere-cli as a process, over ports that something other than an open
// descriptor of the program's own holds: the kernel's console, and a
// program that lets go while --wait-free waits for the port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>

#include "fixture_machine.h"
#include "stand_ins.h"

namespace {

using testing_support::FixtureMachine;
using testing_support::Ran;
using testing_support::RunCli;

constexpr const char* kNeedsRoot = "binding fixture trees over /sys and /dev needs root";

TEST(HolderProcess, APortTheKernelsConsoleIsOnIsInUseHeldByTheConsole) {
  if (::geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
  const FixtureMachine machine(2);  // ttyUSB0 and ttyUSB1: COM33 and COM34
  // The list names two consoles, but tty0 is not among the fixture's two ports, so it adds no row:
  // only ttyUSB1 turns in use.
  machine.SetConsole("tty0 ttyUSB1\n");
  const Ran json = RunCli(machine, {"--find", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto ports = nlohmann::json::parse(json.out)["ports"];
  ASSERT_EQ(ports.size(), 2u) << json.out;
  EXPECT_EQ(ports[0]["port"], "COM33");
  EXPECT_EQ(ports[0]["status"], "is free");
  EXPECT_EQ(ports[1]["port"], "COM34");
  EXPECT_EQ(ports[1]["status"], "in used");
  EXPECT_EQ(ports[1]["reason"], "held");
  // The whole array is compared, so the console must be the only holder, with no pid or other key
  // beside "how".
  EXPECT_EQ(ports[1]["holders"], nlohmann::json::parse(R"([{"how": "console"}])"));

  const Ran table = RunCli(machine, {"--find", "--long", "--match", "/dev/ttyUSB1"});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("in used               kernel console\n"), std::string::npos)
      << table.out;
  EXPECT_NE(table.out.find("\nnote: to free COM34: the kernel writes its console to it"),
            std::string::npos)
      << table.out;
}

// A program that has the port open for a second, then says it lets go and
// ends, which closes the port.
class BriefHolder {
 public:
  // Returns only once the child has the port open, so a run started afterwards cannot find it free
  // before the hold has begun. The child reports over two pipes: ready for the open, letGo_ for
  // the release.
  explicit BriefHolder(const std::filesystem::path& port) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(letGo_, O_CLOEXEC) != 0) {
      stand_ins::ThrowErrno("pipe2");
    }
    child_.emplace(stand_ins::Child::Start([&] {
      const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      if (fd < 0) return 11;
      if (::write(ready[1], "h", 1) != 1) return 14;
      ::sleep(1);
      // Written before the return that ends the process and so closes the port: whoever sees the
      // port free can count on the byte being in the pipe already. In the other order, LetGo could
      // find nothing although the wait ended rightly.
      if (::write(letGo_[1], "g", 1) != 1) return 14;
      return 0;
    }));
    ::close(ready[1]);
    ::close(letGo_[1]);
    char held = 0;
    // Blocks until the child writes. A child that cannot open the port exits with 11, which closes
    // the last write end, so the read gives 0 instead of hanging; for that the parent must have
    // closed its own copy first.
    const ssize_t got = ::read(ready[0], &held, 1);
    ::close(ready[0]);
    if (got != 1) throw std::runtime_error("the holder did not open the port");
  }
  ~BriefHolder() { ::close(letGo_[0]); }
  BriefHolder(const BriefHolder&) = delete;
  BriefHolder& operator=(const BriefHolder&) = delete;

  // Whether it has said it lets go, without waiting for it to.
  bool LetGo() const {
    ::fcntl(letGo_[0], F_SETFL, O_NONBLOCK);
    char said = 0;
    // True only for the byte itself: an empty pipe gives -1 while the holder sleeps, and 0 once it
    // has ended. The read takes the byte out, so a second call returns false.
    return ::read(letGo_[0], &said, 1) == 1;
  }

 private:
  int letGo_[2] = {-1, -1};
  std::optional<stand_ins::Child> child_;
};

TEST(HolderProcess, WaitFreeReturnsTheRowOnceTheHolderLetsGo) {
  if (::geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
  const FixtureMachine machine(2);
  const BriefHolder holder(machine.Node(0));
  const Ran ran = RunCli(machine, {"--wait-free", "COM33", "--timeout", "30"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_TRUE(holder.LetGo()) << "it returned while the port was still held:\n" << ran.out;
  // The last line counts both ports of the machine, though only the awaited one has a row.
  EXPECT_EQ(ran.out,
            "COM Port  Physical Location  In Use\n"
            "COM33     /dev/ttyUSB0       is free\n"
            "2 COM Ports\n");
  EXPECT_EQ(ran.err, "");
}

TEST(HolderProcess, WaitFreeGivesUpWithThreeWhileTheHolderKeepsThePort) {
  if (::geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
  const FixtureMachine machine(2);
  // Declared outside the loop, so one holder keeps the port through both runs and its pid fits
  // both messages.
  const stand_ins::Child holder =
      stand_ins::HoldPort(machine.Node(0), stand_ins::Hold::kOpen, false, "minicom");
  for (const bool passive : {false, true}) {
    SCOPED_TRACE(passive ? "passive" : "opening");
    std::vector<std::string> arguments = {"--wait-free", "/dev/ttyUSB0", "--timeout", "1"};
    if (passive) arguments.push_back("--passive");
    const Ran ran = RunCli(machine, arguments);
    EXPECT_EQ(ran.status, 3) << ran.err;
    EXPECT_EQ(ran.out, "");
    EXPECT_NE(ran.err.find("COM33 was still in use when the timeout ran out: another program "
                           "holds it: minicom (" +
                           std::to_string(holder.pid()) + ", open"),
              std::string::npos)
        << ran.err;
  }
}

}  // namespace
