// A USB adapter plugged while quillmere-cli waits or watches, as a process
// on a fixture /sys and /dev bound over the real ones in private mount and
// network namespaces. The port is known by what its device tells (VID:PID)
// and by udev's link to it, which comes after its node; each listing must
// read both afresh. Nothing is opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "line_reader.h"
#include "stand_ins.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::LineReader;

struct Adapter {
  const char* kernelName;
  const char* vid;
  const char* pid;
  const char* manufacturer;
  const char* product;
  const char* serial;
  const char* byId;  // udev's name for it
};

const Adapter kArduino{"ttyACM0",
                       "2341",
                       "0043",
                       "Arduino LLC",
                       "Arduino Uno",
                       "95032303737351F0F1C1",
                       "usb-Arduino_LLC_Arduino_Uno_95032303737351F0F1C1-if00"};
const Adapter kFtdi{"ttyUSB0",
                    "0403",
                    "6001",
                    "FTDI",
                    "FT232R USB UART",
                    "A50285BI",
                    "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"};

// /sys with the devices and the tty class, and /dev with the nodes and
// udev's links, as the kernel and udev make them.
class Machine {
 public:
  Machine() {
    fs::create_directories(Sys() / "class/tty");
    fs::create_directories(Sys() / "devices");
    fs::create_directories(Dev() / "serial/by-id");
  }

  fs::path Sys() const { return root_.path() / "sys"; }
  fs::path Dev() const { return root_.path() / "dev"; }

  // The device, its interface and tty, then the node: what the kernel adds.
  void Plug(const Adapter& adapter) {
    const fs::path device = Sys() / "devices/pci0000:00/usb1" / ("1-" + std::to_string(++plugged_));
    const fs::path interface = device / (device.filename().string() + ":1.0");
    const fs::path port = interface / adapter.kernelName;
    fs::create_directories(port);
    const std::pair<const char*, const char*> attributes[] = {
        {"idVendor", adapter.vid},
        {"idProduct", adapter.pid},
        {"manufacturer", adapter.manufacturer},
        {"product", adapter.product},
        {"serial", adapter.serial}};
    for (const auto& [name, value] : attributes) std::ofstream(device / name) << value << "\n";
    std::ofstream(interface / "bInterfaceNumber") << "00\n";
    const fs::path entry = Sys() / "class/tty" / adapter.kernelName;
    fs::create_directories(entry);
    // Relative, as sysfs's own: the walk up from it must stay inside /sys.
    fs::create_directory_symlink(fs::relative(port, entry), entry / "device");
    std::ofstream(entry / "dev") << "188:" << plugged_ << "\n";
    std::ofstream(Dev() / adapter.kernelName) << "";
  }

  // What udev adds a moment later.
  void Link(const Adapter& adapter) {
    fs::create_symlink(std::string("../../") + adapter.kernelName,
                       Dev() / "serial/by-id" / adapter.byId);
  }

 private:
  testing_support::TempDir root_;
  int plugged_ = 0;
};

// quillmere-cli with `arguments`, seeing the machine as its /sys and /dev.
stand_ins::Child StartCli(const Machine& machine, const std::vector<std::string>& arguments,
                          int output) {
  return stand_ins::Child::Start([&] {
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return 20;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 21;
    if (::mount(machine.Sys().c_str(), "/sys", nullptr, MS_BIND, nullptr) != 0) return 22;
    if (::mount(machine.Dev().c_str(), "/dev", nullptr, MS_BIND, nullptr) != 0) return 23;
    ::dup2(output, STDOUT_FILENO);
    std::vector<char*> argv = {const_cast<char*>(QUILLMERE_CLI)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(QUILLMERE_CLI, argv.data());
    return 127;
  });
}

// Words of each line, one space apart, as column widths vary.
std::vector<std::string> Lines(LineReader& lines) {
  std::vector<std::string> read;
  for (std::string line = lines.Next(); line != "(the output ended)"; line = lines.Next()) {
    std::string joined;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(' ', at)) != std::string::npos) {
      const std::size_t end = std::min(line.find(' ', at), line.size());
      joined += (joined.empty() ? "" : " ") + line.substr(at, end - at);
      at = end;
    }
    read.push_back(joined);
    if (line == "(nothing came)") break;
  }
  return read;
}

TEST(PlugProcess, AWaitFindsABoardPluggedMeanwhileByWhatItTellsAndByItsLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "binding fixture trees over /sys and /dev needs root";
  struct Case {
    const char* what;
    std::string match;
    bool linkLater;  // udev's link made after the listing that found the node
  };
  const Case cases[] = {
      {"by VID:PID", "0403:6001", false},
      {"by its by-id name", kFtdi.byId, false},
      {"by its by-id name, linked after its node was listed", "FT232R_USB_UART_A50285BI", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Another board is there from the start, so that its details are read
    // before the new one comes.
    Machine machine;
    machine.Plug(kArduino);
    machine.Link(kArduino);
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    stand_ins::Child waiter =
        StartCli(machine, {"--wait", "--match", c.match, "--timeout", "60"}, output[1]);
    ::close(output[1]);
    LineReader lines(output[0]);

    // Time enough for it to list what there is and to wait; if it has not,
    // it finds the board at its first look, which proves less but is no
    // wrong answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    machine.Plug(kFtdi);
    if (c.linkLater) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    machine.Link(kFtdi);

    const std::string dev = "/dev/" + std::string(kFtdi.kernelName);
    EXPECT_EQ(Lines(lines),
              (std::vector<std::string>{"COM Port Physical Location In Use", "COM33 /dev/ttyUSB0",
                                        "2 COM Ports, 1 matched"}));
    EXPECT_EQ(waiter.Wait(), 0);
  }
}

TEST(PlugProcess, TheAddedEventOfABoardPluggedMeanwhileCarriesItsDetails) {
  if (::geteuid() != 0) GTEST_SKIP() << "binding fixture trees over /sys and /dev needs root";
  Machine machine;
  machine.Plug(kArduino);
  machine.Link(kArduino);
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  stand_ins::Child watcher = StartCli(machine, {"--watch", "--json"}, output[1]);
  ::close(output[1]);
  LineReader lines(output[0]);

  const auto listed = nlohmann::json::parse(lines.Next(), nullptr, false);
  ASSERT_FALSE(listed.is_discarded());
  EXPECT_EQ(listed["ports"][0]["device"]["by_id"][0],
            "/dev/serial/by-id/" + std::string(kArduino.byId));
  // udev makes the link well inside the moment a burst of changes is read in.
  machine.Plug(kFtdi);
  machine.Link(kFtdi);
  const auto added = nlohmann::json::parse(lines.Next(), nullptr, false);
  ASSERT_FALSE(added.is_discarded());
  EXPECT_EQ(added["event"], "added");
  EXPECT_EQ(added["port"]["port"], "COM33");
  EXPECT_EQ(added["port"]["device"]["usb"]["vid"], "0403");
  EXPECT_EQ(added["port"]["device"]["usb"]["serial"], "A50285BI");
  EXPECT_EQ(added["port"]["device"]["by_id"][0], "/dev/serial/by-id/" + std::string(kFtdi.byId));

  ::kill(watcher.pid(), SIGINT);
  EXPECT_EQ(watcher.Wait(), 0);
}

}  // namespace
