// A probe whose calls follow a script, and may be held back as the open of a
// Bluetooth port, or of a port whose driver hangs, is: until released.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "survey/port_probe.h"

namespace testing_support {

// Shared by the test and the calls, which may outlive the pass and the probe.
class CallGate {
 public:
  // Lets every held-back call go on.
  void Open() {
    const std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // Where a call is held back until Open.
  void Pass() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return open_; });
  }
  // Whether the call for port `number` has ended; waits for it, for as long
  // as a watchdog allows, so that a call that never ends fails the test
  // rather than hanging it.
  bool WaitEnded(int number, int times = 1) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(30),
                             [&] { return static_cast<int>(ended_.count(number)) >= times; });
  }

  // Whether the call for port `number` has begun, waiting as WaitEnded does.
  bool WaitBegun(int number) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(30),
                             [&] { return begun_.contains(number); });
  }

  void Began(int number) {
    const std::lock_guard<std::mutex> hold(lock_);
    begun_.insert(number);
    mostRunning_ = std::max(mostRunning_, ++running_);
    changed_.notify_all();
  }
  // `stopAsked`: whether the pass had told the call to stop by the time the
  // call came back.
  void Ended(int number, bool stopAsked = false) {
    const std::lock_guard<std::mutex> hold(lock_);
    ended_.insert(number);
    if (stopAsked) stopped_.insert(number);
    --running_;
    changed_.notify_all();
  }
  // The ports whose calls came back after they were told to stop.
  std::multiset<int> Stopped() {
    const std::lock_guard<std::mutex> hold(lock_);
    return stopped_;
  }
  std::multiset<int> Begun() {
    const std::lock_guard<std::mutex> hold(lock_);
    return begun_;
  }
  int MostRunning() {
    const std::lock_guard<std::mutex> hold(lock_);
    return mostRunning_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  std::multiset<int> begun_;
  std::multiset<int> ended_;
  std::multiset<int> stopped_;
  int running_ = 0;
  int mostRunning_ = 0;
};

// What a call does for one port; it runs on the pass's worker thread.
using CallScript = std::function<survey::PortAnswer(const survey::PortRecord&, CallGate&)>;

inline survey::PortAnswer FreeAnswer() { return {true, survey::BusyReason::kUnknown, {}, {}}; }

class ScriptedCalls final : public survey::PortProbe {
  // The script runs where the open does, and the gate hears whether the
  // call was told to stop by the time it came back.
  class Call final : public survey::PortCall {
   public:
    Call(std::shared_ptr<CallGate> gate, CallScript script, survey::PortRecord port)
        : gate_(std::move(gate)), script_(std::move(script)), port_(std::move(port)) {}
    void Open(std::stop_token stop) override {
      gate_->Began(port_.number);
      answer_ = script_(port_, *gate_);
      gate_->Ended(port_.number, stop.stop_requested());
    }
    survey::PortAnswer Answer() override { return std::move(answer_); }

   private:
    std::shared_ptr<CallGate> gate_;
    CallScript script_;
    survey::PortRecord port_;
    survey::PortAnswer answer_;
  };

 public:
  explicit ScriptedCalls(CallScript script) : script_(std::move(script)) {}

  survey::PassView BeginPass(const std::vector<survey::PortRecord>&) override {
    ++passes;
    return {};
  }
  void EndPass() override { ++passesEnded; }
  survey::PortAnswer Probe(const survey::PortRecord& port) override {
    return survey::RunCall(*Prepare(port));
  }
  // The call holds the gate and the script, not the probe, as the system's
  // probes' calls hold only their share of the pass.
  survey::ProbeCall Prepare(const survey::PortRecord& port) override {
    return std::make_shared<Call>(gate_, script_, port);
  }

  CallGate& Gate() { return *gate_; }
  std::shared_ptr<CallGate> SharedGate() { return gate_; }
  int passes = 0;
  int passesEnded = 0;

 private:
  std::shared_ptr<CallGate> gate_ = std::make_shared<CallGate>();
  CallScript script_;
};

// A script under which the ports numbered in `heldBack` do not answer until
// the gate is opened, then answer `late`; every other port is free at once.
inline CallScript HoldBack(std::set<int> heldBack, survey::PortAnswer late) {
  return [heldBack = std::move(heldBack), late = std::move(late)](const survey::PortRecord& port,
                                                                  CallGate& gate) {
    if (!heldBack.contains(port.number)) return FreeAnswer();
    gate.Pass();
    return late;
  };
}

}  // namespace testing_support
