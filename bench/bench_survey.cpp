// What a user waits for: the port list when the window opens, and a Find
// pass over it. Both run on the largest machine the numbering can describe,
// built in a temporary directory; the pass probes pseudo-terminals, never a
// real port.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "survey/availability.h"
#include "survey/linux/com_numbering.h"
#include "survey/linux/lister.h"
#include "survey/linux/port_probe.h"
#include "survey/linux/proc_holders.h"

namespace {

namespace fs = std::filesystem;

// Every kernel name the numbering gives a COM number: 7 families of 32.
constexpr std::array<std::string_view, 7> kFamilies{"ttyS",   "ttyUSB",   "ttyACM", "ttyAMA",
                                                    "rfcomm", "ttyXRUSB", "ttyGS"};
constexpr int kPortsPerFamily = 32;
constexpr int kNumberedPorts = static_cast<int>(kFamilies.size()) * kPortsPerFamily;
// Ports the machine has but the numbering cannot list, to make 255 in all.
constexpr int kUnnumberedPorts = 255 - kNumberedPorts;
constexpr int kVirtualTtys = 64;

std::vector<std::string> NumberedKernelNames() {
  std::vector<std::string> names;
  for (std::string_view family : kFamilies) {
    for (int index = 0; index < kPortsPerFamily; ++index) {
      names.push_back(std::string(family) + std::to_string(index));
    }
  }
  return names;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quillmere-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A /sys/class/tty with 255 ports behind device links (224 the numbering
// lists, the rest it only counts) and the virtual ttys every machine has.
class SysfsTree {
 public:
  SysfsTree() {
    const fs::path device = root_.path() / "devices/platform/serial8250";
    fs::create_directories(device);
    const auto addPort = [&](const std::string& name) {
      fs::create_directories(ttyDir() / name);
      fs::create_directory_symlink(device, ttyDir() / name / "device");
      if (name.starts_with("ttyS")) std::ofstream(ttyDir() / name / "type") << "4\n";
    };
    for (const std::string& name : NumberedKernelNames()) addPort(name);
    for (int index = 0; index < kUnnumberedPorts; ++index)
      addPort("ttymxc" + std::to_string(index));
    for (int index = 0; index < kVirtualTtys; ++index) {
      fs::create_directories(ttyDir() / ("tty" + std::to_string(index)));
    }
    for (const char* name : {"tty", "console", "ptmx"}) fs::create_directories(ttyDir() / name);
  }

  fs::path ttyDir() const { return root_.path() / "class/tty"; }

 private:
  TempDir root_;
};

void BM_ListPorts(benchmark::State& state) {
  const SysfsTree sysfs;
  survey::SysfsLister lister(sysfs.ttyDir(), "/dev");
  survey::Listing listing;
  for (auto _ : state) {
    listing = lister.List();
    benchmark::ClobberMemory();
  }
  state.counters["listed"] = static_cast<double>(listing.ports.size());
  state.counters["entries"] = listing.count;
  state.SetItemsProcessed(state.iterations() * listing.count);
}
BENCHMARK(BM_ListPorts)->Unit(benchmark::kMicrosecond);

// What the window adds to its start-up: the details of every listed port.
void BM_ReadDetails(benchmark::State& state) {
  const SysfsTree sysfs;
  const survey::Listing listing = survey::SysfsLister(sysfs.ttyDir(), "/dev").List();
  for (auto _ : state) {
    for (const survey::PortRecord& port : listing.ports) {
      benchmark::DoNotOptimize(listing.details->Of(port));
    }
  }
  state.counters["listed"] = static_cast<double>(listing.ports.size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(listing.ports.size()));
}
BENCHMARK(BM_ReadDetails)->Unit(benchmark::kMicrosecond);

// Pseudo-terminals under the kernel names of a full table, as the pass will
// find them. Only the masters stay open, so nothing holds the ports.
class PtyPorts {
 public:
  PtyPorts() {
    for (const std::string& name : NumberedKernelNames()) {
      int master = -1;
      int slave = -1;
      if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed after " + std::to_string(masters_.size()));
      }
      masters_.emplace_back(master);
      char slaveName[128];
      const int error = ::ttyname_r(slave, slaveName, sizeof slaveName);
      ::close(slave);
      if (error != 0) throw std::runtime_error("ttyname_r failed");
      fs::create_symlink(slaveName, devDir_.path() / name);
      struct stat node {};
      ::stat(slaveName, &node);
      fs::create_directories(ttyClass_.path() / name);
      std::ofstream(ttyClass_.path() / name / "dev")
          << major(node.st_rdev) << ":" << minor(node.st_rdev) << "\n";
      const int number = *survey::linux_ports::ComNumberOf(name);
      ports_.push_back(
          {number, "COM" + std::to_string(number), (devDir_.path() / name).string(), name});
    }
  }
  ~PtyPorts() {
    for (int master : masters_) ::close(master);
  }
  PtyPorts(const PtyPorts&) = delete;
  PtyPorts& operator=(const PtyPorts&) = delete;

  const fs::path& ttyClass() const { return ttyClass_.path(); }
  // In ascending number, as a listing has them.
  const std::vector<survey::PortRecord>& Ports() const { return ports_; }

 private:
  TempDir devDir_;
  TempDir ttyClass_;
  std::vector<int> masters_;
  std::vector<survey::PortRecord> ports_;
};

// Why a pass over a full table cannot run here, or nothing.
std::string CannotHoldAFullTable() {
  long max = 0;
  long inUse = 0;
  std::ifstream("/proc/sys/kernel/pty/max") >> max;
  std::ifstream("/proc/sys/kernel/pty/nr") >> inUse;
  if (max - inUse < kNumberedPorts) {
    return "only " + std::to_string(max - inUse) + " pseudo-terminals are left, " +
           std::to_string(kNumberedPorts) + " are needed (kernel.pty.max)";
  }
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  const rlim_t needed = 2 * kNumberedPorts;
  if (files.rlim_cur < needed) {
    files.rlim_cur = std::min(needed, files.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < needed) return "too few file descriptors allowed (ulimit -n)";
  }
  return {};
}

// What a pass over every port of a full table needs: the ports, empty lock
// directories, and the probe over them.
struct FullTablePass {
  explicit FullTablePass(int parallel) { options.parallel = parallel; }
  survey::PassResult Run() { return survey::Find(ports.Ports(), probe, {}, options); }

  const PtyPorts ports;
  const TempDir varLock;
  const TempDir runLock;
  survey::LinuxPortProbe probe{{.lockDirs = {varLock.path(), runLock.path()},
                                .procDir = "/proc",
                                .ttyClassDir = ports.ttyClass()}};
  survey::FindOptions options;
};

// A pass over every port of a full table, tried `state.range(0)` at once
// (the window tries one at a time, quillmere-cli four).
void BM_FindPass(benchmark::State& state) {
  if (const std::string reason = CannotHoldAFullTable(); !reason.empty()) {
    state.SkipWithError(reason.c_str());
    return;
  }
  FullTablePass table(static_cast<int>(state.range(0)));

  survey::PassResult pass;
  for (auto _ : state) pass = table.Run();

  int free = 0;
  for (const auto& [number, answer] : pass.answers) free += answer.free ? 1 : 0;
  const auto passes = static_cast<double>(state.iterations());
  state.counters["ports"] = kNumberedPorts;
  state.counters["free"] = free;
  state.counters["scans/pass"] = table.probe.stats().procScans / passes;
  state.counters["opens/pass"] = table.probe.stats().opens / passes;
  state.SetItemsProcessed(state.iterations() * kNumberedPorts);
}
BENCHMARK(BM_FindPass)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The floor the pass is held to, in process: bench/floor_scan.c's calls on
// the same ports, made on one thread with no deadline: a stat of each port's
// node (the device numbers a scan of descriptors looks for), one read of
// every process's descriptors, then an open and a close of each port.
int FloorPass(const std::vector<survey::PortRecord>& ports) {
  std::vector<dev_t> devices;
  devices.reserve(ports.size());
  for (const survey::PortRecord& port : ports) {
    struct stat node {};
    if (::stat(port.location.c_str(), &node) == 0 && S_ISCHR(node.st_mode)) {
      devices.push_back(node.st_rdev);
    }
  }
  benchmark::DoNotOptimize(devices.data());
  benchmark::DoNotOptimize(survey::linux_ports::DeviceHolders::Scan("/proc", ::getpid()));
  int opened = 0;
  for (const survey::PortRecord& port : ports) {
    const int fd = ::open(port.location.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ++opened;
      ::close(fd);
    }
  }
  return opened;
}

void BM_FloorPass(benchmark::State& state) {
  if (const std::string reason = CannotHoldAFullTable(); !reason.empty()) {
    state.SkipWithError(reason.c_str());
    return;
  }
  const PtyPorts ports;
  int opened = 0;
  for (auto _ : state) opened = FloorPass(ports.Ports());
  state.counters["ports"] = kNumberedPorts;
  state.counters["opened"] = opened;
  state.SetItemsProcessed(state.iterations() * kNumberedPorts);
}
BENCHMARK(BM_FloorPass)->Unit(benchmark::kMillisecond);

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The pass and its floor in turns, each pair a few microseconds apart: on a
// machine whose speed changes from one second to the next (other builds,
// other tests), the ratio within each pair moves far less than either time.
// The counters: each one's median, and the median of the pairs' ratios.
void BM_FindPassOverFloor(benchmark::State& state) {
  if (const std::string reason = CannotHoldAFullTable(); !reason.empty()) {
    state.SkipWithError(reason.c_str());
    return;
  }
  FullTablePass table(static_cast<int>(state.range(0)));
  using Clock = std::chrono::steady_clock;
  const auto milliseconds = [](Clock::duration time) {
    return std::chrono::duration<double, std::milli>(time).count();
  };
  std::vector<double> floors;
  std::vector<double> passes;
  std::vector<double> ratios;
  int free = 0;
  int opened = 0;
  for (auto _ : state) {
    // Each goes first in every other pair, so that neither always finds
    // the caches as the other left them.
    const bool floorFirst = passes.size() % 2 == 0;
    Clock::duration floorTime{};
    Clock::duration passTime{};
    for (int turn = 0; turn < 2; ++turn) {
      const auto start = Clock::now();
      if ((turn == 0) == floorFirst) {
        opened = FloorPass(table.ports.Ports());
        floorTime = Clock::now() - start;
      } else {
        const survey::PassResult pass = table.Run();
        passTime = Clock::now() - start;
        free = 0;
        for (const auto& [number, answer] : pass.answers) free += answer.free ? 1 : 0;
      }
    }
    floors.push_back(milliseconds(floorTime));
    passes.push_back(milliseconds(passTime));
    ratios.push_back(milliseconds(passTime) / milliseconds(floorTime));
  }
  state.counters["free"] = free;
  state.counters["opened"] = opened;
  state.counters["floor_ms"] = Median(floors);
  state.counters["pass_ms"] = Median(passes);
  state.counters["ratio"] = Median(ratios);
}
BENCHMARK(BM_FindPassOverFloor)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The part of a pass that does not grow with the number of ports: the one
// read of /proc, on this machine as it is.
void BM_ProcScan(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(survey::linux_ports::DeviceHolders::Scan("/proc", ::getpid()));
  }
}
BENCHMARK(BM_ProcScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
