#include "survey/availability.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "survey/pass_lanes.h"

namespace survey {

bool PendingOpens::Begin(const std::string& location) {
  const std::lock_guard<std::mutex> hold(lock_);
  return locations_.insert(location).second;
}

void PendingOpens::End(const std::string& location) {
  const std::lock_guard<std::mutex> hold(lock_);
  locations_.erase(location);
  ended_.notify_all();
}

bool PendingOpens::WaitUntilNone(std::chrono::steady_clock::time_point until) {
  std::unique_lock<std::mutex> hold(lock_);
  return ended_.wait_until(hold, until, [this] { return locations_.empty(); });
}

std::size_t PendingOpens::Count() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return locations_.size();
}

namespace {

using lanes::kLookAwhile;
using lanes::Lane;
using lanes::Lanes;
using lanes::Outcome;
using lanes::Queue;
using lanes::StartLane;

class PassScope {
 public:
  PassScope(PortProbe& probe, const std::vector<PortRecord>& ports)
      : probe_(probe), view_(probe_.BeginPass(ports)) {}
  ~PassScope() { probe_.EndPass(); }
  const PassView& View() const { return view_; }
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;

 private:
  PortProbe& probe_;
  PassView view_;
};

// How long a stop may wait to be seen by a pass waiting on its ports.
constexpr std::chrono::milliseconds kLookForAStopEvery{20};

PortAnswer NoAnswer() { return {false, BusyReason::kNoAnswer, {}, {}}; }

}  // namespace

PassResult Find(const std::vector<PortRecord>& ports, PortProbe& probe, const AnswerSink& answered,
                const FindOptions& options) {
  PassResult result;
  PassScope pass(probe, ports);
  result.view = pass.View();
  const std::size_t parallel = static_cast<std::size_t>(std::max(options.parallel, 1));
  const std::shared_ptr<CallThreads> threads =
      options.threads ? options.threads : CallThreads::Shared();
  Lanes lanes{
      std::make_shared<Queue>(ports.size(),
                              options.pending ? options.pending : std::make_shared<PendingOpens>()),
      {}};
  Queue& queue = *lanes.queue;
  std::map<std::size_t, PortAnswer> ready;  // answered, not told yet
  std::size_t told = 0;
  int unstarted = 0;  // ports no thread could be had for
  std::string whyUnstarted;

  const auto tell = [&] {
    // Told in the order given, whatever order they came in.
    for (auto it = ready.find(told); it != ready.end(); it = ready.find(told)) {
      const PortRecord& port = ports[told];
      if (answered) answered(port, it->second);
      result.answers.insert_or_assign(port.number, std::move(it->second));
      ready.erase(it);
      ++told;
    }
  };
  // Lanes to make up `parallel`, while ports are left to take; false when
  // ports are left and no lane is there to take them.
  const auto staff = [&] {
    while (lanes.live.size() < parallel &&
           queue.next.load(std::memory_order_acquire) + lanes.live.size() < ports.size()) {
      std::string refused;
      std::shared_ptr<Lane> lane = StartLane(*threads, lanes.queue, options.portDeadline, refused);
      if (!lane) {
        if (whyUnstarted.empty()) whyUnstarted = std::move(refused);
        break;
      }
      lanes.live.push_back(std::move(lane));
    }
    return !lanes.live.empty() || queue.next.load(std::memory_order_acquire) >= ports.size();
  };
  // Ports one at a time are prepared one at a time, each once the one
  // before it is told; several at once, a few ahead of the lanes.
  const std::size_t ahead = parallel == 1 ? 1 : 4 * parallel;
  const auto prepare = [&] {
    std::size_t prepared = queue.prepared.load(std::memory_order_relaxed);
    const std::size_t until =
        std::min(ports.size(), (parallel == 1 ? told : queue.next.load()) + ahead);
    if (prepared >= until) return;
    for (; prepared < until; ++prepared) {
      Queue::Port& port = queue.ports[prepared];
      port.call = probe.Prepare(ports[prepared]);
      port.location = ports[prepared].location;
    }
    queue.prepared.store(prepared);
    queue.bell.Ring();
  };

  while (told < ports.size() && !options.stop.stop_requested()) {
    if (!staff()) {
      // No thread for any port left: each is answered "unknown", untried,
      // and the pass waits only for the outcomes already on their way.
      for (std::size_t index = queue.next.exchange(ports.size()); index < ports.size(); ++index) {
        ++unstarted;
        ready.insert_or_assign(index, PortAnswer{false, BusyReason::kUnknown, {}, {}});
      }
      tell();
      if (told >= ports.size()) break;
    }
    prepare();

    // The soonest a port being opened is given up; a lane that starts one
    // meanwhile gives it no sooner than a deadline from now.
    auto wakeAt = std::chrono::steady_clock::now() + options.portDeadline;
    for (const std::shared_ptr<Lane>& lane : lanes.live) {
      if (Lane::StateOf(lane->word.load(std::memory_order_acquire)) != Lane::kOpening) continue;
      const auto deadline = std::chrono::steady_clock::time_point(
          std::chrono::steady_clock::duration(lane->deadline.load(std::memory_order_relaxed)));
      wakeAt = std::min(wakeAt, deadline);
    }
    const auto lookUntil = std::min(std::chrono::steady_clock::now() + kLookAwhile, wakeAt);
    while (!queue.any.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < lookUntil && !options.stop.stop_requested()) {
      std::this_thread::yield();
    }
    std::vector<Outcome> arrived;
    {
      std::unique_lock<std::mutex> hold(queue.lock);
      // The wait looks at the stop now and then rather than being woken by
      // it: a std::stop_callback that goes while its stop is being asked
      // for on another thread can hang for good in the Windows build's
      // runtime, and a pass ends once its stop is asked for.
      queue.arrived.wait_until(
          hold, std::min(wakeAt, std::chrono::steady_clock::now() + kLookForAStopEvery),
          [&] { return !queue.outcomes.empty() || queue.lost || options.stop.stop_requested(); });
      if (queue.lost) std::rethrow_exception(queue.lost);
      arrived.swap(queue.outcomes);
      queue.any.store(false, std::memory_order_relaxed);
    }
    if (options.stop.stop_requested()) break;
    for (Outcome& outcome : arrived) {
      if (outcome.error) std::rethrow_exception(outcome.error);
      if (outcome.pendingAlready) {
        ready.insert_or_assign(outcome.index, NoAnswer());
        continue;
      }
      const ProbeCall call = std::move(queue.ports[outcome.index].call);
      ready.insert_or_assign(outcome.index, call->Answer());
      result.view.Take(call->PassProblem());
    }
    const auto now = std::chrono::steady_clock::now();
    for (auto it = lanes.live.begin(); it != lanes.live.end();) {
      Lane& lane = **it;
      std::uint64_t word = lane.word.load(std::memory_order_acquire);
      const auto deadline = std::chrono::steady_clock::time_point(
          std::chrono::steady_clock::duration(lane.deadline.load(std::memory_order_relaxed)));
      if (Lane::StateOf(word) == Lane::kEnded) {
        it = lanes.live.erase(it);
        continue;
      }
      // A port whose open comes back just as its time runs out is answered
      // by its outcome, on its way.
      if (Lane::StateOf(word) != Lane::kOpening || deadline > now ||
          !lane.word.compare_exchange_strong(word, Lane::kGivenUp, std::memory_order_acq_rel)) {
        ++it;
        continue;
      }
      const std::size_t index = Lane::IndexOf(word);
      queue.ports[index].stop.request_stop();
      ready.insert_or_assign(index, NoAnswer());
      it = lanes.live.erase(it);
    }
    tell();
  }

  if (unstarted > 0 && !result.view.Failed()) {
    result.view.problem = {Problem::Kind::kPassFailure,
                           "could not try " + std::to_string(unstarted) +
                               (unstarted == 1 ? " port" : " ports") + " (" + whyUnstarted +
                               "), so none of them was found free"};
  }
  return result;
}

}  // namespace survey
