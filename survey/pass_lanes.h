// The threads a Find pass opens its ports on: lanes, each taking the
// pass's ports in turn from its queue, and the one bell they and the pass
// wait on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "survey/availability.h"
#include "survey/call_threads.h"
#include "survey/port_probe.h"

namespace survey::lanes {

// A port that answers at once does so within microseconds, and the next is
// ready as soon: looking for either that long costs less than sleeping and
// being woken.
constexpr std::chrono::microseconds kLookAwhile{50};

// Where a lane waits for a port, and the pass for its lanes to end: each
// looks a while before it sleeps, and whoever changes what they wait for
// rings, which wakes nobody's thread unless one sleeps. Every value waited
// for is stored and read in one order with `sleepers`, so that a waiter
// that goes to sleep is either counted before the change, and woken, or
// sees it.
struct Bell {
  std::mutex lock;
  std::condition_variable rung;
  std::atomic<int> sleepers = 0;

  void Ring() {
    if (sleepers.load() == 0) return;
    { const std::lock_guard<std::mutex> hold(lock); }
    rung.notify_all();
  }

  template <typename Ready>
  void Await(const Ready& ready) {
    const auto lookUntil = std::chrono::steady_clock::now() + kLookAwhile;
    while (!ready()) {
      if (std::chrono::steady_clock::now() >= lookUntil) {
        std::unique_lock<std::mutex> hold(lock);
        sleepers.fetch_add(1);
        rung.wait(hold, ready);
        sleepers.fetch_sub(1);
        return;
      }
      std::this_thread::yield();
    }
  }
};

// What one port's open came back with: nothing, what it raised, or that it
// was not tried since an open of it is pending from an earlier pass.
struct Outcome {
  std::size_t index;
  std::exception_ptr error;
  bool pendingAlready = false;
};

// The ports of one pass, shared with the threads that open them (its
// lanes), which may outlive it: a lane given up on a port that does not
// answer still leaves its outcome here once it does, for nobody.
struct Queue {
  struct Port {
    ProbeCall call;
    std::stop_source stop;
    std::string location;
  };
  explicit Queue(std::size_t count, std::shared_ptr<PendingOpens> pending)
      : ports(count), pending(std::move(pending)) {}

  std::vector<Port> ports;  // each written by the pass before it counts as prepared
  // Ports [0, prepared) may be taken, in order; the pass prepares one at a
  // time behind each answer told when ports are tried one at a time, so
  // that none is tried before the one before it has been told.
  std::atomic<std::size_t> prepared = 0;
  std::atomic<std::size_t> next = 0;  // the first port no lane has taken
  std::atomic<bool> over = false;     // the pass has ended: take no more
  std::shared_ptr<PendingOpens> pending;
  Bell bell;  // rung when prepared, over or a lane's word changes

  std::mutex lock;
  std::condition_variable arrived;
  std::vector<Outcome> outcomes;
  std::atomic<bool> any = false;  // whether outcomes holds any, for a look without the lock
  // What a thread raised past the call (out of memory where it left its
  // outcome): raised on the pass's thread, since nothing may end the
  // program from a thread nobody waits on.
  std::exception_ptr lost;

  void Post(Outcome outcome) {
    const std::lock_guard<std::mutex> hold(lock);
    try {
      outcomes.push_back(std::move(outcome));
      any.store(true, std::memory_order_release);
    } catch (...) {
      if (!lost) lost = std::current_exception();
    }
    arrived.notify_all();
  }
  // What a lane raised outside a call, for the pass to raise.
  void Lose(std::exception_ptr error) {
    const std::lock_guard<std::mutex> hold(lock);
    if (!lost) lost = std::move(error);
    any.store(true, std::memory_order_release);
    arrived.notify_all();
  }
};

// A thread of the pass's, which takes the ports in turn and opens them,
// one after another: taking a port prepared for it costs far less than a
// work handed over, queued and woken for, and most ports answer in
// microseconds. Its word tells the pass what it does: the port it opens
// and until when, or that it is between ports, or has ended. The pass gives
// a port up by turning that word to kGivenUp; the lane is the pass's no
// more, and ends once its open comes back.
struct Lane {
  enum State : std::uint64_t { kBetween = 0, kOpening = 1, kGivenUp = 2, kEnded = 3 };
  static std::uint64_t Word(std::size_t index, State state) {
    return (static_cast<std::uint64_t>(index) + 1) << 2 | state;
  }
  static State StateOf(std::uint64_t word) { return static_cast<State>(word & 3); }
  static std::size_t IndexOf(std::uint64_t word) { return static_cast<std::size_t>(word >> 2) - 1; }

  std::atomic<std::uint64_t> word = kBetween;
  // Set before the word tells the port being opened.
  std::atomic<std::chrono::steady_clock::rep> deadline = 0;
  std::chrono::milliseconds portDeadline{};
};

// Starts a lane on one of `threads`, for the ports of `queue`, each open
// given `portDeadline`; null, and what kept it from being started, when no
// thread can be had.
std::shared_ptr<Lane> StartLane(CallThreads& threads, const std::shared_ptr<Queue>& queue,
                                std::chrono::milliseconds portDeadline, std::string& refused);

// Whatever way the pass ends, the lanes take no more ports, the calls still
// out are told to stop, so that each closes what it opens instead of going
// on to look at the port, and the lanes between ports are waited for (they
// end within microseconds), so that their threads are idle for the next
// pass. A lane that starts an open meanwhile is given up.
struct Lanes {
  std::shared_ptr<Queue> queue;
  std::vector<std::shared_ptr<Lane>> live;
  ~Lanes();
};

}  // namespace survey::lanes
