#include "survey/call_threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace survey {

struct CallThreads::State {
  State(std::size_t most, Starter starter) : most(most), starter(std::move(starter)) {}

  struct Worker {
    std::thread thread;
    bool busy = false;
    // Still in its work when the set closed, so nobody joins it: it lets
    // itself go when it comes back, or its end would be kept for good.
    bool abandoned = false;
  };

  std::size_t most;
  Starter starter;
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  std::list<Worker> workers;  // a list, so that each thread's entry stays where it is
  std::size_t idle = 0;       // workers not running anything, nor promised a queued work
  bool closing = false;
  std::atomic<std::size_t> queued = 0;  // the queue's length, for a look without the lock
};

namespace {

// The set and the entry of the thread running this, on a thread of a set.
thread_local CallThreads::State* ownState = nullptr;
thread_local CallThreads::State::Worker* ownEntry = nullptr;

// A pass queues its lanes one right after another, and a lane given up is
// replaced at once: looking for work for a few microseconds costs less than
// sleeping and being woken.
constexpr std::chrono::microseconds kLookAwhile{50};

void Work(CallThreads::State& state, CallThreads::State::Worker& self) {
  ownState = &state;
  ownEntry = &self;
  std::unique_lock<std::mutex> hold(state.lock);
  for (;;) {
    if (state.queue.empty() && !state.closing) {
      hold.unlock();
      const auto until = std::chrono::steady_clock::now() + kLookAwhile;
      while (state.queued.load(std::memory_order_acquire) == 0 &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
      hold.lock();
    }
    state.wake.wait(hold, [&] { return state.closing || !state.queue.empty(); });
    if (state.queue.empty()) {
      if (self.abandoned) self.thread.detach();
      return;
    }
    std::function<void()> work = std::move(state.queue.front());
    state.queue.pop_front();
    state.queued.store(state.queue.size(), std::memory_order_release);
    self.busy = true;
    --state.idle;
    hold.unlock();
    // The work catches what it raises; nothing that slips past it may end
    // the program from a thread nobody waits on.
    try {
      work();
    } catch (...) {
    }
    // What the work held (the call, and what it opened) goes outside the lock.
    work = nullptr;
    hold.lock();
    if (self.busy) {
      self.busy = false;
      ++state.idle;
    }
  }
}

std::thread StartThread(std::function<void()> body) { return std::thread(std::move(body)); }

}  // namespace

CallThreads::CallThreads(std::size_t most, Starter starter)
    : state_(new State(most, starter ? std::move(starter) : Starter(StartThread))) {}

CallThreads::~CallThreads() {
  State& state = *state_;
  std::vector<std::thread*> idle;
  std::deque<std::function<void()>> dropped;
  bool anyBusy = false;
  {
    const std::lock_guard<std::mutex> hold(state.lock);
    state.closing = true;
    dropped.swap(state.queue);
    state.queued.store(0, std::memory_order_release);
    for (State::Worker& worker : state.workers) {
      if (worker.busy) {
        anyBusy = true;
        worker.abandoned = true;
      } else {
        idle.push_back(&worker.thread);
      }
    }
  }
  state.wake.notify_all();
  for (std::thread* thread : idle) thread->join();
  // A busy thread reads the state when it comes back, whenever that is; the
  // state then lives as long as the process does, kept where the process
  // can still reach it.
  if (!anyBusy) {
    delete state_;
    return;
  }
  static std::mutex keptLock;
  static auto* kept = new std::vector<State*>;
  const std::lock_guard<std::mutex> hold(keptLock);
  kept->push_back(state_);
}

void CallThreads::Done() {
  if (ownState == nullptr) return;
  const std::lock_guard<std::mutex> hold(ownState->lock);
  if (ownEntry->busy) {
    ownEntry->busy = false;
    ++ownState->idle;
  }
}

std::shared_ptr<CallThreads> CallThreads::Shared() {
  static const std::shared_ptr<CallThreads> shared = std::make_shared<CallThreads>();
  return shared;
}

std::optional<std::string> CallThreads::Run(std::function<void()> work) {
  State& state = *state_;
  const std::lock_guard<std::mutex> hold(state.lock);
  if (state.closing) return "the program is ending";
  state.queue.push_back(std::move(work));
  state.queued.store(state.queue.size(), std::memory_order_release);
  if (state.idle >= state.queue.size()) {
    state.wake.notify_one();
    return std::nullopt;
  }
  if (state.workers.size() >= state.most) {
    state.queue.pop_back();
    state.queued.store(state.queue.size(), std::memory_order_release);
    return "all " + std::to_string(state.most) + " threads are waiting on ports that do not answer";
  }
  State::Worker& worker = state.workers.emplace_back();
  // Idle until it takes the work just queued, which it cannot before this
  // returns and lets go of the lock.
  ++state.idle;
  try {
    worker.thread = state.starter([&state, &worker] { Work(state, worker); });
  } catch (...) {
    --state.idle;
    state.workers.pop_back();
    state.queue.pop_back();
    state.queued.store(state.queue.size(), std::memory_order_release);
    try {
      throw;
    } catch (const std::system_error& error) {
      return std::string("no thread could be started: ") + error.what();
    }
  }
  return std::nullopt;
}

std::size_t CallThreads::Started() const {
  const std::lock_guard<std::mutex> hold(state_->lock);
  return state_->workers.size();
}

std::size_t CallThreads::Busy() const {
  const std::lock_guard<std::mutex> hold(state_->lock);
  return state_->workers.size() - state_->idle;
}

}  // namespace survey
