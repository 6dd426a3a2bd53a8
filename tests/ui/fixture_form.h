// The main window over a fixture device map and a scripted probe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "memory_details.h"
#include "memory_device_map.h"
#include "survey/change_signal.h"
#include "survey/enumeration.h"
#include "ui/Unit1.h"
#include "window_driver.h"

namespace gui_testing {

// Two ports, listed out of order.
inline const std::vector<testing_support::MapValue> kTwoPorts = {{"\\Device\\Serial2", "COM3"},
                                                                 {"\\Device\\Serial0", "COM1"}};

// The main window's grid, as its description lays it out.
constexpr int kRowPitch = 26;     // a row and its grid line
constexpr int kColumnPitch = 91;  // a column and its grid line

// Three ports, for a pass that can be stopped between the second and the third.
inline const std::vector<testing_support::MapValue> kThreePorts = {
    {"\\Device\\Serial0", "COM1"}, {"\\Device\\Serial2", "COM3"}, {"\\Device\\Serial4", "COM5"}};

// Probes from whatever thread the window runs its pass on; what the test sets
// between passes is read by the next one.
class ScriptedProbe final : public survey::PortProbe {
 public:
  survey::PassView BeginPass(const std::vector<survey::PortRecord>&) override { return view; }
  survey::PortAnswer Probe(const survey::PortRecord& record) override {
    const std::string& port = record.name;
    Enter(port);
    const struct Released {
      ScriptedProbe& probe;
      ~Released() { probe.Leave(); }
    } released{*this};
    if (!failure.empty()) throw Exception(failure);
    if (!busy.contains(port)) return {true, survey::BusyReason::kUnknown, {}, {}};
    const auto it = holders.find(port);
    if (it == holders.end()) return {false, survey::BusyReason::kDenied, {}, "dialout"};
    return {false, survey::BusyReason::kHeld, it->second, {}};
  }
  std::set<std::string> busy;
  // What it says of busy ports: held by these, or when not named here,
  // denied to this user.
  std::map<std::string, std::vector<survey::PortHolder>> holders;
  std::string failure;  // when set, probing raises it
  survey::PassView view;

  // Probing this port waits until Release. A window that never lets the test
  // release it gets its answer after kWatchdog all the same, so that the test
  // fails (GaveUp) rather than hangs.
  std::string holdAt;
  static constexpr std::chrono::seconds kWatchdog{30};

  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // A probe of holdAt is waiting now.
  bool Holding() const {
    std::lock_guard lock(mutex_);
    return holding_;
  }
  bool GaveUp() const {
    std::lock_guard lock(mutex_);
    return gaveUp_;
  }
  // Every port probed, in order, each time it was.
  std::vector<std::string> Probed() const {
    std::lock_guard lock(mutex_);
    return probed_;
  }
  // The same count, for a test to read after the probe has gone with the
  // last call of a form that went.
  std::shared_ptr<std::atomic<int>> openNow = std::make_shared<std::atomic<int>>(0);
  // Ports being probed now: opened and not yet released.
  int OpenNow() const {
    std::lock_guard lock(mutex_);
    return open_;
  }

 private:
  void Enter(const std::string& port) {
    std::unique_lock lock(mutex_);
    probed_.push_back(port);
    ++open_;
    ++*openNow;
    if (port != holdAt) return;
    holding_ = true;
    if (!changed_.wait_for(lock, kWatchdog, [this] { return released_; })) gaveUp_ = true;
    holding_ = false;
  }
  void Leave() {
    std::lock_guard lock(mutex_);
    --open_;
    --*openNow;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  bool holding_ = false;
  bool gaveUp_ = false;
  int open_ = 0;
  std::vector<std::string> probed_;
};

// Lists `values` by the device map's rules, each listing with `details`.
// and what the system keeps of COM numbers.
inline std::unique_ptr<survey::Lister> FixtureLister(
    std::vector<testing_support::MapValue> values, bool opens = true,
    std::map<std::string, survey::PortDetails> details = {},
    survey::ReservedNumbers reserved = {}) {
  return std::make_unique<survey::MapLister>(
      std::make_unique<testing_support::MemoryDeviceMap>(std::move(values), opens),
      [details = std::move(details), reserved = std::move(reserved)] {
        auto memory = std::make_shared<testing_support::MemoryDetails>(details);
        memory->reserved = reserved;
        return memory;
      });
}

// A device map the test changes between two listings of it.
class ChangingLister final : public survey::Lister {
 public:
  explicit ChangingLister(std::vector<testing_support::MapValue> values)
      : values_(std::move(values)) {}
  survey::Listing List() override {
    const std::lock_guard lock(mutex_);
    ++listings_;
    return FixtureLister(values_, opens_, details_)->List();
  }
  int Listings() {
    const std::lock_guard lock(mutex_);
    return listings_;
  }
  void Change(std::vector<testing_support::MapValue> values, bool opens = true) {
    const std::lock_guard lock(mutex_);
    values_ = std::move(values);
    opens_ = opens;
  }
  // What the next listings tell of their ports: details that came later.
  void ChangeDetails(std::map<std::string, survey::PortDetails> details) {
    const std::lock_guard lock(mutex_);
    details_ = std::move(details);
  }

 private:
  std::mutex mutex_;
  std::vector<testing_support::MapValue> values_;
  bool opens_ = true;
  std::map<std::string, survey::PortDetails> details_;
  int listings_ = 0;
};

// The system telling of a change when the test says so. Waited on by the
// window's watcher thread, told from the test's.
class FixtureChangeSignal final : public survey::ChangeSignal {
 public:
  // A signal that may miss changes, for why.
  explicit FixtureChangeSignal(std::optional<survey::Problem> deafness = std::nullopt)
      : deafness_(std::move(deafness)) {}
  std::optional<survey::Problem> Deafness() const override { return deafness_; }

  Wake Wait(std::optional<std::chrono::milliseconds> timeout) override {
    std::unique_lock lock(mutex_);
    const auto told = [this] { return pending_ > 0; };
    if (timeout) {
      if (!changed_.wait_for(lock, *timeout, told)) return Wake::kTimedOut;
    } else {
      changed_.wait(lock, told);
    }
    --pending_;
    return Wake::kChanged;
  }
  void Tell() {
    {
      const std::lock_guard lock(mutex_);
      ++pending_;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int pending_ = 0;
  std::optional<survey::Problem> deafness_;
};

// Presses Find, then lets the loop run until the pass is over and its end
// has been shown, as a user waits for it: the busy cursor is up from the
// press until then.
inline void AwaitPass() {
  EXPECT_TRUE(gui_testing::RunLoopUntil([] { return Screen->Cursor() == crDefault; }))
      << "the pass that Find started never ended";
}
inline void FindAndWait(const TForm1& form) {
  gui_testing::Press(*form.Button1);
  AwaitPass();
}

struct FixtureWindow {
  explicit FixtureWindow(std::vector<testing_support::MapValue> values, bool opens = true) {
    auto probe = std::make_unique<ScriptedProbe>();
    this->probe = probe.get();
    form = std::make_unique<TForm1>(Application, FixtureLister(std::move(values), opens),
                                    std::move(probe));
  }
  FixtureWindow(std::vector<testing_support::MapValue> values,
                std::map<std::string, survey::PortDetails> details) {
    auto probe = std::make_unique<ScriptedProbe>();
    this->probe = probe.get();
    form = std::make_unique<TForm1>(
        Application, FixtureLister(std::move(values), true, std::move(details)), std::move(probe));
  }
  // Over a system that keeps these COM numbers besides the listed ports.
  FixtureWindow(std::vector<testing_support::MapValue> values, survey::ReservedNumbers reserved) {
    auto probe = std::make_unique<ScriptedProbe>();
    this->probe = probe.get();
    form = std::make_unique<TForm1>(Application,
                                    FixtureLister(std::move(values), true, {}, std::move(reserved)),
                                    std::move(probe));
  }
  std::unique_ptr<TForm1> form;
  // Over a map the test changes, watched through `changes` when one is given.
  FixtureWindow(std::unique_ptr<ChangingLister> lister,
                std::unique_ptr<survey::ChangeSignal> changes) {
    auto probe = std::make_unique<ScriptedProbe>();
    this->probe = probe.get();
    form = std::make_unique<TForm1>(Application, std::move(lister), std::move(probe),
                                    std::move(changes));
  }
  ScriptedProbe* probe = nullptr;  // owned by the form
};

}  // namespace gui_testing
