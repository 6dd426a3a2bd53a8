#include "survey/windows/handle_holders.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "import_hook.h"
#include "port_holder.h"
#include "registry_fixture.h"
#include "survey/freeing.h"

namespace {

using survey::HoldKind;
using survey::PortHolder;
using survey::windows_ports::HandleHolders;
using survey::windows_ports::NamesDevice;
using survey::windows_ports::OpenHandle;

// Handle names as Windows gives them, and as Wine does: Wine names a COM
// handle by the Unix path behind the port, so a test registers the port under
// that name.
TEST(NamesDevice, MatchesTheDeviceAndNothingThatMerelyLooksLikeIt) {
  struct Case {
    const char* handle;
    const char* device;
    bool same;
  };
  const Case cases[] = {
      {"\\Device\\VCP0", "\\Device\\VCP0", true},
      {"\\Device\\Serial0", "\\Device\\Serial0", true},
      {"\\Device\\SERIAL0", "\\Device\\Serial0", true},    // names are not case-sensitive
      {"\\Device\\Serial0\\", "\\Device\\Serial0", true},  // opened below the device
      {"\\Device\\Serial0\\x", "\\Device\\Serial0", true},
      {"\\Device\\Serial10", "\\Device\\Serial1", false},  // another port's longer name
      {"\\Device\\Serial1", "\\Device\\Serial10", false},
      {"\\Device\\Serial0x", "\\Device\\Serial0", false},
      {"\\Device\\VCP0", "\\Device\\Serial0", false},
      {"\\Device\\Winachsf0", "Winachsf0", true},  // a value name without its directory
      {"\\Device\\Winachsf0", "\\Winachsf0", false},
      {"\\??\\Z:\\dev\\pts\\3", "\\??\\Z:\\dev\\pts\\3", true},
      {"\\??\\Z:\\dev\\pts\\3", "\\??\\Z:\\dev\\pts\\30", false},
      {"\\??\\Z:\\dev\\pts\\30", "\\??\\Z:\\dev\\pts\\3", false},
      {"\\??\\Z:\\dev\\pts\\3", "\\Device\\Serial0", false},
      {"", "\\Device\\Serial0", false},
      {"\\Device\\Serial0", "", false},  // a value with no name names nothing
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamesDevice(c.handle, c.device), c.same) << c.handle << " vs " << c.device;
  }
}

TEST(HandleHolders, EachProcessOnTheDeviceOnceByPidThenTheUnseen) {
  const HandleHolders scan(
      {{40, "\\Device\\VCP0"},
       {12, "\\Device\\VCP0"},
       {40, "\\Device\\VCP0"},
       {40, "\\Device\\Serial0"},
       {77, "\\Device\\VCP01"},
       {90, "\\Device\\vcp0"}},
      {{12, "putty.exe"}, {40, "\xE4\xB8\xB2\xE5\x8F\xA3.exe"}, {77, "other.exe"}}, 0, {});
  EXPECT_EQ(scan.HoldersOf("\\Device\\VCP0"),
            (std::vector<PortHolder>{{12, "putty.exe", HoldKind::kOpen},
                                     {40, "\xE4\xB8\xB2\xE5\x8F\xA3.exe", HoldKind::kOpen},
                                     {90, "", HoldKind::kOpen}}));  // its image could not be read
  EXPECT_EQ(scan.HoldersOf("\\Device\\Serial0"),
            (std::vector<PortHolder>{{40, "\xE4\xB8\xB2\xE5\x8F\xA3.exe", HoldKind::kOpen}}));
  EXPECT_EQ(scan.HoldersOf("\\Device\\Serial1"), std::vector<PortHolder>{});

  // Processes that could not be looked into are told only where nobody
  // was named; the pass's note says that the view was incomplete.
  const PortHolder unknown{std::nullopt, {}, HoldKind::kUnknown};
  const HandleHolders partial({{12, "\\Device\\VCP0"}}, {{12, "putty.exe"}}, 3, {},
                              {{12, "alice"}});
  EXPECT_EQ(partial.HoldersOf("\\Device\\VCP0"),
            (std::vector<PortHolder>{{12, "putty.exe", HoldKind::kOpen, "alice"}}));
  EXPECT_EQ(partial.HoldersOf("\\Device\\Serial0"), std::vector<PortHolder>{unknown});
  const HandleHolders failed({}, {}, 0, "the system handle table could not be read");
  EXPECT_EQ(failed.HoldersOf("\\Device\\VCP0"), std::vector<PortHolder>{unknown});
}

// A process that hosts services is told by them: its image (svchost.exe)
// says nothing of what holds the port.
TEST(HandleHolders, AProcessThatHostsServicesIsToldByThem) {
  EXPECT_EQ(survey::windows_ports::ServicesByProcess({{1234, "Spooler"},
                                                      {1234, "Schedule"},
                                                      {1234, "Spooler"},
                                                      {0, "Stopped"},
                                                      {88, ""},
                                                      {88, "Audiosrv"}}),
            (std::map<unsigned long, std::vector<std::string>>{{88, {"Audiosrv"}},
                                                               {1234, {"Schedule", "Spooler"}}}));
  const HandleHolders scan({{1234, "\\Device\\VCP0"}, {40, "\\Device\\VCP0"}},
                           {{1234, "svchost.exe"}, {40, "putty.exe"}}, 0, {},
                           {{1234, "SYSTEM"}, {40, "alice"}}, {{1234, {"Spooler"}}});
  const std::vector<PortHolder> holders = scan.HoldersOf("\\Device\\VCP0");
  ASSERT_EQ(holders.size(), 2u);
  EXPECT_EQ(holders[0], (PortHolder{40, "putty.exe", HoldKind::kOpen, "alice"}));
  EXPECT_EQ(
      holders[1],
      (PortHolder{1234, "svchost.exe", HoldKind::kOpen, "SYSTEM", {.services = {"Spooler"}}}));
  EXPECT_EQ(survey::HolderText(holders[1]),
            "svchost.exe (1234, open, user SYSTEM, service Spooler)");
  EXPECT_EQ(
      survey::FreeingLines({false, survey::BusyReason::kHeld, {holders[1]}, {}}, {"alice", false}),
      std::vector<std::string>{"sc stop Spooler"});
}

// Who closed which handle. The hook stays for the rest of the program: the
// threads a test started may still be on their way out, closing handles of
// their own, when the test ends.
class CloseRecorder {
 public:
  static CloseRecorder& Instance() {
    static CloseRecorder* const recorder = new CloseRecorder;
    return *recorder;
  }

  void Start() {
    std::lock_guard lock(mutex_);
    closes_.clear();
    recording_ = true;
  }
  void Stop() {
    std::lock_guard lock(mutex_);
    recording_ = false;
  }

  // The threads that closed `handle`, in order.
  std::vector<DWORD> ClosersOf(HANDLE handle) {
    std::lock_guard lock(mutex_);
    std::vector<DWORD> threads;
    for (const auto& [closed, thread] : closes_) {
      if (closed == handle) threads.push_back(thread);
    }
    return threads;
  }

 private:
  CloseRecorder() : hook_("CloseHandle", reinterpret_cast<ULONG_PTR>(&Close)) {}

  static BOOL WINAPI Close(HANDLE handle) {
    CloseRecorder& self = Instance();
    {
      std::lock_guard lock(self.mutex_);
      if (self.recording_) self.closes_.emplace_back(handle, GetCurrentThreadId());
    }
    return self.hook_.Original<decltype(&CloseHandle)>()(handle);
  }

  testing_support::ImportHook hook_;
  std::mutex mutex_;
  bool recording_ = false;
  std::vector<std::pair<HANDLE, DWORD>> closes_;
};

bool ClosedOnlyBy(const std::vector<DWORD>& closers, DWORD thread) {
  return !closers.empty() && std::all_of(closers.begin(), closers.end(),
                                         [&](DWORD closer) { return closer == thread; });
}

// Sets an event when it goes: the naming keeps its query until its last
// worker has finished.
struct GoneSignal {
  explicit GoneSignal(HANDLE event) : event(event) {}
  ~GoneSignal() { SetEvent(event); }
  HANDLE event;
};

// One end of a pipe, copied as the scan copies another process's handle:
// once every copy of the writing end is closed, the reading end says so.
struct PipeCopy {
  PipeCopy() {
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, 0) ||
        !DuplicateHandle(GetCurrentProcess(), write, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE)) {
      throw std::runtime_error("cannot make a pipe");
    }
  }
  ~PipeCopy() { CloseHandle(read); }
  PipeCopy(const PipeCopy&) = delete;
  PipeCopy& operator=(const PipeCopy&) = delete;

  bool WritingEndClosed() const {
    DWORD available = 0;
    return !PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr) &&
           GetLastError() == ERROR_BROKEN_PIPE;
  }

  HANDLE read = nullptr;
  HANDLE copy = nullptr;  // given to the naming, which closes it
};

// A query about a handle can wait for as long as its owner is in a call on
// it. The naming asks about all of a pass's handles at once, with one
// deadline for them all; at the deadline the scan closes the copies whose
// queries hang, so that no other program's port stays open through us, and a
// query that comes back later leaves alone the handle it no longer owns.
// Wine's queries never hang, so here the query is the test's own.
TEST(HandleNaming, AtTheDeadlineTheScanClosesTheCopiesWhoseQueriesHang) {
  constexpr std::size_t kHanging = 6;  // more than a pass starts workers for
  constexpr std::size_t kQuick = 2;    // listed after them
  std::vector<std::unique_ptr<PipeCopy>> pipes;
  std::vector<HANDLE> copies;
  for (std::size_t i = 0; i < kHanging + kQuick; ++i) {
    pipes.push_back(std::make_unique<PipeCopy>());
    copies.push_back(pipes.back()->copy);
  }
  const std::vector<HANDLE> hanging(copies.begin(), copies.begin() + kHanging);

  const HANDLE allEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE deadline = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE queryGone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto entered = std::make_shared<std::atomic<std::size_t>>(0);
  auto gone = std::make_shared<GoneSignal>(queryGone);
  survey::windows_ports::HandleNameQuery query = [=](HANDLE handle) -> std::string {
    (void)gone;
    if (std::find(hanging.begin(), hanging.end(), handle) == hanging.end()) return "quick";
    if (++*entered == kHanging) SetEvent(allEntered);
    WaitForSingleObject(release, INFINITE);
    return "late";
  };
  gone.reset();
  // The deadline comes once every hanging query is under way and the quick
  // copies are named and closed, so a naming that asked one at a time would
  // never reach the later ones; the bounds only keep such a naming from
  // hanging the test.
  struct Deadline {
    HANDLE allEntered, deadline;
    std::vector<PipeCopy*> quick;
  } when{allEntered, deadline, {}};
  for (std::size_t i = kHanging; i < pipes.size(); ++i) when.quick.push_back(pipes[i].get());
  const HANDLE deadlineThread = CreateThread(
      nullptr, 0,
      [](void* parameter) -> DWORD {
        const auto& when = *static_cast<Deadline*>(parameter);
        WaitForSingleObject(when.allEntered, 20000);
        for (int look = 0; look < 2000; ++look) {
          if (std::all_of(when.quick.begin(), when.quick.end(),
                          [](const PipeCopy* pipe) { return pipe->WritingEndClosed(); })) {
            break;
          }
          Sleep(10);
        }
        SetEvent(when.deadline);
        return 0;
      },
      &when, 0, nullptr);
  ASSERT_NE(deadlineThread, nullptr);

  CloseRecorder* const closes = &CloseRecorder::Instance();
  closes->Start();
  const survey::windows_ports::HandleNames named =
      survey::windows_ports::NameHandles(copies, std::move(query), deadline);
  WaitForSingleObject(deadlineThread, INFINITE);
  CloseHandle(deadlineThread);

  EXPECT_EQ(entered->load(), kHanging) << "every hanging query was asked before the deadline";
  ASSERT_EQ(named.names.size(), copies.size());
  std::vector<std::size_t> expectedStalled;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    if (i < kHanging) {
      expectedStalled.push_back(i);
      EXPECT_EQ(named.names[i], "") << i;
      EXPECT_TRUE(pipes[i]->WritingEndClosed()) << "copy " << i << " closed while its query hangs";
      EXPECT_TRUE(ClosedOnlyBy(closes->ClosersOf(copies[i]), GetCurrentThreadId()))
          << "copy " << i << " closed by the scan";
    } else {
      EXPECT_EQ(named.names[i], "quick") << i;
    }
  }
  std::vector<std::size_t> stalled = named.stalled;
  std::sort(stalled.begin(), stalled.end());
  EXPECT_EQ(stalled, expectedStalled);

  // The hanging queries come back, and their workers close nothing.
  SetEvent(release);
  ASSERT_EQ(WaitForSingleObject(queryGone, 20000), WAIT_OBJECT_0) << "the workers have finished";
  for (std::size_t i = 0; i < kHanging; ++i) {
    // This thread's later handles may take the value over; no worker closes it.
    EXPECT_TRUE(ClosedOnlyBy(closes->ClosersOf(copies[i]), GetCurrentThreadId()))
        << "copy " << i << " closed by no worker";
  }
  for (std::size_t i = kHanging; i < copies.size(); ++i) {
    EXPECT_TRUE(pipes[i]->WritingEndClosed()) << "named copy " << i << " closed";
  }
  closes->Stop();
  for (const HANDLE event : {allEntered, release, deadline, queryGone}) CloseHandle(event);
}

// A query that never comes back keeps its worker for good. So a handle whose
// query is still out from an earlier naming is not asked again, and the
// workers of every naming together stay within their bound, however many
// namings meet hanging handles; once the queries come back, the handles are
// asked, and named, again.
TEST(HandleNaming, AQueryStillOutIsNotAskedAgainAndTheWorkersStayBounded) {
  constexpr std::size_t kHanging = 200;
  constexpr int kNamings = 5;
  struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
  };
  std::vector<Pipe> pipes(kHanging);
  std::vector<survey::windows_ports::HandleOrigin> origins;
  for (Pipe& pipe : pipes) {
    ASSERT_TRUE(CreatePipe(&pipe.read, &pipe.write, nullptr, 0));
    origins.push_back({GetCurrentProcessId(), reinterpret_cast<std::uintptr_t>(pipe.write)});
  }

  // Shared with the queries, which may outlive this test.
  struct Queries {
    std::mutex lock;
    std::map<HANDLE, std::size_t> originOf;  // of this naming's copies
    std::vector<int> asked = std::vector<int>(kHanging, 0);
    int inQuery = 0;
    int mostInQuery = 0;
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  };
  auto queries = std::make_shared<Queries>();
  const survey::windows_ports::HandleNameQuery query = [queries](HANDLE handle) {
    {
      std::lock_guard lock(queries->lock);
      if (const auto origin = queries->originOf.find(handle); origin != queries->originOf.end()) {
        ++queries->asked[origin->second];
      }
      queries->mostInQuery = std::max(queries->mostInQuery, ++queries->inQuery);
    }
    WaitForSingleObject(queries->release, INFINITE);
    std::lock_guard lock(queries->lock);
    --queries->inQuery;
    return std::string("named");
  };
  const auto copies = [&] {
    std::vector<HANDLE> made;
    std::lock_guard lock(queries->lock);
    queries->originOf.clear();
    for (std::size_t i = 0; i < pipes.size(); ++i) {
      HANDLE copy = nullptr;
      DuplicateHandle(GetCurrentProcess(), pipes[i].write, GetCurrentProcess(), &copy, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
      made.push_back(copy);
      queries->originOf[copy] = i;
    }
    return made;
  };

  // Each naming's time runs out a second after it starts.
  const HANDLE deadline = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  for (int naming = 0; naming < kNamings; ++naming) {
    LARGE_INTEGER second{};
    second.QuadPart = -10'000'000;
    SetWaitableTimer(deadline, &second, 0, nullptr, nullptr, FALSE);
    const survey::windows_ports::HandleNames named =
        survey::windows_ports::NameHandles(copies(), query, deadline, origins);
    EXPECT_EQ(named.stalled.size(), kHanging) << "naming " << naming;
  }
  {
    std::lock_guard lock(queries->lock);
    for (std::size_t i = 0; i < kHanging; ++i) {
      EXPECT_LE(queries->asked[i], 1) << "handle " << i << " asked again while its query hangs";
    }
    EXPECT_LE(queries->mostInQuery, static_cast<int>(survey::windows_ports::kMostNamingWorkers))
        << "workers stuck in a query at once, after " << kNamings << " namings";
  }

  SetEvent(queries->release);
  for (int look = 0; look < 2000; ++look) {
    {
      std::lock_guard lock(queries->lock);
      if (queries->inQuery == 0) break;
    }
    Sleep(10);
  }
  // A worker leaves its count once its query is back; the naming after that
  // may find the last of them still on the way out, and starts fewer.
  Sleep(200);
  LARGE_INTEGER never{};
  never.QuadPart = -600'000'000;
  SetWaitableTimer(deadline, &never, 0, nullptr, nullptr, FALSE);
  const survey::windows_ports::HandleNames again =
      survey::windows_ports::NameHandles(copies(), query, deadline, origins);
  EXPECT_TRUE(again.stalled.empty())
      << again.stalled.size() << " not named once the queries came back";
  CloseHandle(deadline);
  for (const Pipe& pipe : pipes) {
    CloseHandle(pipe.read);
    CloseHandle(pipe.write);
  }
}

bool Lists(const std::vector<PortHolder>& holders, const PortHolder& holder) {
  return std::find(holders.begin(), holders.end(), holder) != holders.end();
}

using HolderScanTest = testing_support::SerialCommTest;

// Wine lets a second open of a held port through, so the probe never asks
// who holds one here; the finder it asks is tested directly.
TEST_F(HolderScanTest, FindsTheProcessThatHasThePortOpen) {
  const std::string held = testing_support::WineNameOf("COM3");
  const std::string idle = testing_support::WineNameOf("COM1");
  const testing_support::PortHolderProcess holder("COM3");

  // The port's device is the location the listing read for it.
  survey::windows_ports::PortHolderFinder finder;
  // It runs as we do: its user is ours.
  const PortHolder expected{holder.Pid(), "hold_port.exe", HoldKind::kOpen,
                            testing_support::OurUserNameUtf8()};
  EXPECT_TRUE(Lists(finder.HoldersOf({3, "COM3", held, {}}), expected));
  // Windows names objects regardless of case.
  std::string shouted = held;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(Lists(finder.HoldersOf({3, "COM3", shouted, {}}), expected)) << shouted;
  // Nobody holds COM1, and a port whose device is not known has none to look
  // for; neither is anyone's, and this process is never its own holder.
  const survey::PortRecord others[] = {{1, "COM1", idle, {}}, {10, "COM10", {}, {}}};
  for (const survey::PortRecord& port : others) {
    for (const PortHolder& found : finder.HoldersOf(port)) {
      EXPECT_EQ(found.how, HoldKind::kUnknown) << port.name << " " << survey::HolderText(found);
    }
  }
  const HandleHolders scan = HandleHolders::Scan(GetCurrentProcessId());
  EXPECT_TRUE(Lists(scan.HoldersOf(held), expected)) << held;
  // Wine cannot host a service in a process the test starts: the service
  // control manager's answer is handed to the finder instead, as it would
  // give it for a holder that hosts two.
  survey::windows_ports::PortHolderFinder hosting([&] {
    return std::vector<survey::windows_ports::ServiceEntry>{
        {static_cast<unsigned long>(holder.Pid()), "Spooler"},
        {static_cast<unsigned long>(holder.Pid()), "Schedule"},
        {4, "Other"}};
  });
  PortHolder host = expected;
  host.home.services = {"Schedule", "Spooler"};
  EXPECT_TRUE(Lists(hosting.HoldersOf({3, "COM3", held, {}}), host))
      << survey::HoldersText(hosting.HoldersOf({3, "COM3", held, {}}));
  const HANDLE own = CreateFileA("\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(own, INVALID_HANDLE_VALUE);
  const std::vector<PortHolder> withOurs =
      HandleHolders::Scan(GetCurrentProcessId()).HoldersOf(held);
  CloseHandle(own);
  for (const PortHolder& found : withOurs) {
    EXPECT_NE(found.pid, std::optional<int>(static_cast<int>(GetCurrentProcessId())));
  }
}

}  // namespace
