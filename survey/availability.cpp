#include "survey/availability.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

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

// A port that answers at once does so within microseconds, and the next is
// ready as soon: looking for either that long costs less than sleeping and
// being woken.
constexpr std::chrono::microseconds kLookAwhile{50};

// How long a stop may wait to be seen by a pass waiting on its ports.
constexpr std::chrono::milliseconds kLookForAStopEvery{20};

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

// Ends the lane: it says so, idle from here on so that the next pass's
// lanes run on its thread.
void EndLane(Lane& lane, Queue& queue) {
  CallThreads::Done();
  lane.word.store(Lane::kEnded);
  queue.bell.Ring();
}

void RunLane(Lane& lane, Queue& queue) {
  for (;;) {
    std::size_t index = queue.next.load(std::memory_order_acquire);
    for (;;) {
      if (queue.over.load() || index >= queue.ports.size()) {
        EndLane(lane, queue);
        return;
      }
      const std::size_t prepared = queue.prepared.load();
      if (index >= prepared) {
        queue.bell.Await([&] { return queue.over.load() || queue.prepared.load() != prepared; });
        index = queue.next.load(std::memory_order_acquire);
        continue;
      }
      if (queue.next.compare_exchange_weak(index, index + 1, std::memory_order_acq_rel)) break;
    }
    Queue::Port& port = queue.ports[index];
    if (!queue.pending->Begin(port.location)) {
      queue.Post({index, nullptr, true});
      continue;
    }
    const std::uint64_t opening = Lane::Word(index, Lane::kOpening);
    lane.deadline.store(
        (std::chrono::steady_clock::now() + lane.portDeadline).time_since_epoch().count(),
        std::memory_order_relaxed);
    lane.word.store(opening);
    queue.bell.Ring();
    ProbeCall call = std::move(port.call);
    std::exception_ptr error;
    try {
      call->Open(port.stop.get_token());
    } catch (...) {
      error = std::current_exception();
    }
    try {
      queue.pending->End(port.location);
    } catch (...) {
      if (!error) error = std::current_exception();
    }
    std::uint64_t expected = opening;
    if (!lane.word.compare_exchange_strong(expected, Lane::Word(index, Lane::kBetween))) {
      return;  // given up: nobody waits for this answer
    }
    queue.bell.Ring();
    // The call goes back for its answer, asked on the pass's thread.
    port.call = std::move(call);
    queue.Post({index, std::move(error)});
  }
}

// A lane's work, which may be dropped unrun when the threads are let go of
// (the program ending): the lane then says it has ended all the same, so
// that no pass waits for it.
struct LaneRun {
  LaneRun(std::shared_ptr<Lane> lane, std::shared_ptr<Queue> queue)
      : lane(std::move(lane)), queue(std::move(queue)) {}
  ~LaneRun() {
    if (ran) return;
    lane->word.store(Lane::kEnded);
    queue->bell.Ring();
  }
  LaneRun(const LaneRun&) = delete;
  LaneRun& operator=(const LaneRun&) = delete;
  std::shared_ptr<Lane> lane;
  std::shared_ptr<Queue> queue;
  bool ran = false;
};

PortAnswer NoAnswer() { return {false, BusyReason::kNoAnswer, {}, {}}; }

// Whatever way the pass ends, the lanes take no more ports, the calls still
// out are told to stop, so that each closes what it opens instead of going
// on to look at the port, and the lanes between ports are waited for (they
// end within microseconds), so that their threads are idle for the next
// pass. A lane that starts an open meanwhile is given it up.
struct Lanes {
  std::shared_ptr<Queue> queue;
  std::vector<std::shared_ptr<Lane>> live;
  ~Lanes() {
    const std::size_t prepared = queue->prepared.load();
    queue->over.store(true);
    queue->bell.Ring();
    for (std::size_t index = 0; index < prepared; ++index) queue->ports[index].stop.request_stop();
    for (const std::shared_ptr<Lane>& lane : live) {
      for (std::uint64_t word = lane->word.load(); Lane::StateOf(word) != Lane::kEnded;) {
        if (Lane::StateOf(word) == Lane::kOpening) {
          if (lane->word.compare_exchange_strong(word, Lane::kGivenUp)) break;
          continue;
        }
        queue->bell.Await([&] { return lane->word.load() != word; });
        word = lane->word.load();
      }
    }
  }
};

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
      auto lane = std::make_shared<Lane>();
      lane->portDeadline = options.portDeadline;
      const auto run = std::make_shared<LaneRun>(lane, lanes.queue);
      const std::optional<std::string> refused = threads->Run([run, queue = lanes.queue] {
        run->ran = true;
        RunLane(*run->lane, *queue);
      });
      if (refused) {
        if (whyUnstarted.empty()) whyUnstarted = *refused;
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
