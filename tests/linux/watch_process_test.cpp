// quillmere-cli --watch as a process, on a fixture /sys/class/tty and /dev
// bound over the real ones in a private mount namespace, and in a network
// namespace of its own, where the kernel's uevents do not reach it (as in
// many containers): the nodes coming and going in /dev must wake it alone.
// It only lists; no port is opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "line_reader.h"
#include "stand_ins.h"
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

TEST(WatchProcess, TellsAPortAddedAndRemovedAndEndsOnInterruption) {
  if (::geteuid() != 0) GTEST_SKIP() << "binding fixture trees over /sys and /dev needs root";
  testing_support::TempDir root;
  const fs::path tty = root.path() / "class-tty";
  const fs::path dev = root.path() / "dev";
  const fs::path device = root.path() / "devices/usb1/1-2/1-2:1.0";
  fs::create_directories(tty);
  fs::create_directories(dev);
  fs::create_directories(device);

  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  stand_ins::Child watcher = stand_ins::Child::Start([&] {
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return 20;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 21;
    if (::mount(tty.c_str(), "/sys/class/tty", nullptr, MS_BIND, nullptr) != 0) return 22;
    if (::mount(dev.c_str(), "/dev", nullptr, MS_BIND, nullptr) != 0) return 23;
    ::dup2(output[1], STDOUT_FILENO);
    ::execl(QUILLMERE_CLI, QUILLMERE_CLI, "--watch", "--json", static_cast<char*>(nullptr));
    return 127;
  });
  ::close(output[1]);
  LineReader lines(output[0]);

  EXPECT_EQ(EventOf(lines.Next()), "listed 0");
  // As the kernel adds a port: its tty, then its node.
  fs::create_directory(tty / "ttyUSB0");
  fs::create_directory_symlink(device, tty / "ttyUSB0" / "device");
  std::ofstream(tty / "ttyUSB0" / "dev") << "188:0\n";
  std::ofstream(dev / "ttyUSB0") << "";
  EXPECT_EQ(EventOf(lines.Next()), "added COM33");
  fs::remove(dev / "ttyUSB0");
  fs::remove_all(tty / "ttyUSB0");
  EXPECT_EQ(EventOf(lines.Next()), "removed COM33");

  ::kill(watcher.pid(), SIGINT);
  EXPECT_EQ(watcher.Wait(), 0);
  EXPECT_EQ(lines.Next(), "(the output ended)") << "nothing half-written after the last line";
}

}  // namespace
