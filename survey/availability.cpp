#include "survey/availability.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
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

// Where the opens of one pass leave what they came back with, by the port's
// place in the pass: nothing, or what the open raised. Shared with every
// lane, so that a late one has somewhere to leave an answer nobody reads
// any more.
struct Mailbox {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<std::pair<std::size_t, std::exception_ptr>> outcomes;
  std::atomic<bool> any = false;  // whether outcomes holds any, for a look without the lock
  // What a thread raised past the call (out of memory where it left its
  // outcome): raised on the pass's thread, since nothing may end the
  // program from a thread nobody waits on.
  std::exception_ptr lost;
};

// A port that answers at once does so within microseconds, and the next is
// handed over as soon: looking for either that long costs less than
// sleeping and being woken.
constexpr std::chrono::microseconds kLookAwhile{50};

// A thread of the pass's, which opens the ports it is given one after
// another: handing a port to a thread already waiting for it costs far less
// than handing each its own work, since most ports answer in microseconds.
// The pass gives a port (kGiven); the lane opens it and leaves the outcome
// (kOpened), unless the pass gave the port up first (kGivenUp), whereupon
// the lane is the pass's no more: it ends once its open comes back. At the
// pass's end it is told to end (kEnd), and says it has (kEnded).
struct Lane {
  enum Phase : int { kWaiting, kGiven, kOpened, kGivenUp, kEnd, kEnded };
  std::atomic<int> phase = kWaiting;
  // Set by the pass before kGiven, taken by the lane after.
  std::size_t index = 0;
  ProbeCall call;
  std::stop_token stop;
  std::string location;
};

int AwaitChange(const std::atomic<int>& phase, int from) {
  const auto lookUntil = std::chrono::steady_clock::now() + kLookAwhile;
  int now = phase.load(std::memory_order_acquire);
  while (now == from && std::chrono::steady_clock::now() < lookUntil) {
    std::this_thread::yield();
    now = phase.load(std::memory_order_acquire);
  }
  while (now == from) {
    phase.wait(from, std::memory_order_acquire);
    now = phase.load(std::memory_order_acquire);
  }
  return now;
}

void Post(Mailbox& mailbox, std::size_t index, std::exception_ptr error) {
  const std::lock_guard<std::mutex> hold(mailbox.lock);
  try {
    mailbox.outcomes.emplace_back(index, std::move(error));
    mailbox.any.store(true, std::memory_order_release);
  } catch (...) {
    if (!mailbox.lost) mailbox.lost = std::current_exception();
  }
  mailbox.arrived.notify_all();
}

// The opens alone, on a thread of the pass's; each answer is asked for on
// the pass's own thread, once its open has come back in time.
void RunLane(Lane& lane, PendingOpens& pending, Mailbox& mailbox) {
  int phase = Lane::kWaiting;
  for (;;) {
    phase = AwaitChange(lane.phase, phase);
    if (phase != Lane::kGiven) {
      // Idle from here on, so that the next pass's lanes run on this thread.
      CallThreads::Done();
      lane.phase.store(Lane::kEnded, std::memory_order_release);
      lane.phase.notify_all();
      return;
    }
    const std::size_t index = lane.index;
    ProbeCall call = std::move(lane.call);
    const std::stop_token stop = std::move(lane.stop);
    const std::string location = std::move(lane.location);
    std::exception_ptr error;
    try {
      call->Open(stop);
    } catch (...) {
      error = std::current_exception();
    }
    try {
      pending.End(location);
    } catch (...) {
      if (!error) error = std::current_exception();
    }
    // What the call holds (what it opened, for one given up) goes now.
    call = nullptr;
    int given = Lane::kGiven;
    if (!lane.phase.compare_exchange_strong(given, Lane::kOpened, std::memory_order_acq_rel)) {
      return;  // given up: nobody waits for this answer
    }
    phase = Lane::kOpened;
    Post(mailbox, index, std::move(error));
  }
}

// A lane's work, which may be dropped unrun when the threads are let go of
// (the program ending): the lane then says it has ended all the same, so
// that no pass waits for it.
struct LaneRun {
  explicit LaneRun(std::shared_ptr<Lane> lane) : lane(std::move(lane)) {}
  ~LaneRun() {
    if (ran) return;
    lane->phase.store(Lane::kEnded, std::memory_order_release);
    lane->phase.notify_all();
  }
  LaneRun(const LaneRun&) = delete;
  LaneRun& operator=(const LaneRun&) = delete;
  std::shared_ptr<Lane> lane;
  bool ran = false;
};

PortAnswer NoAnswer() { return {false, BusyReason::kNoAnswer, {}, {}}; }

// A port being tried, on which lane, and when its answer is given up.
struct InFlight {
  std::size_t index;
  std::chrono::steady_clock::time_point deadline;
  ProbeCall call;
  std::stop_source stop;
  std::shared_ptr<Lane> lane;
};

// Gives a lane's port up, unless its open has just come back: true when the
// lane is the pass's no more.
bool GiveUp(Lane& lane) {
  int given = Lane::kGiven;
  return lane.phase.compare_exchange_strong(given, Lane::kGivenUp, std::memory_order_acq_rel);
}

// Whatever way the pass ends, the calls still out are told to stop, so
// that each closes what it opens instead of going on to look at the port,
// and the lanes waiting for a port are ended, and waited for (they answer
// within microseconds), so that their threads are idle for the next pass.
struct Lanes {
  std::vector<InFlight> inFlight;  // in the order started, so by deadline
  std::vector<std::shared_ptr<Lane>> idle;
  ~Lanes() {
    for (InFlight& call : inFlight) {
      call.stop.request_stop();
      if (!GiveUp(*call.lane)) idle.push_back(std::move(call.lane));
    }
    for (const std::shared_ptr<Lane>& lane : idle) {
      lane->phase.store(Lane::kEnd, std::memory_order_release);
      lane->phase.notify_all();
    }
    for (const std::shared_ptr<Lane>& lane : idle) AwaitChange(lane->phase, Lane::kEnd);
  }
};

}  // namespace

PassResult Find(const std::vector<PortRecord>& ports, PortProbe& probe, const AnswerSink& answered,
                const FindOptions& options) {
  PassResult result;
  PassScope pass(probe, ports);
  result.view = pass.View();
  const std::size_t parallel = static_cast<std::size_t>(std::max(options.parallel, 1));
  const std::shared_ptr<PendingOpens> pending =
      options.pending ? options.pending : std::make_shared<PendingOpens>();
  const std::shared_ptr<CallThreads> threads =
      options.threads ? options.threads : CallThreads::Shared();
  const auto mailbox = std::make_shared<Mailbox>();
  // A stop wakes the pass wherever it waits.
  const std::stop_callback wakeOnStop(options.stop, [&mailbox] {
    const std::lock_guard<std::mutex> hold(mailbox->lock);
    mailbox->arrived.notify_all();
  });
  Lanes lanes;
  std::vector<InFlight>& inFlight = lanes.inFlight;
  std::map<std::size_t, PortAnswer> ready;  // answered, not told yet
  std::size_t started = 0;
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

  // A lane waiting for a port, or a new one; null, and why, when no thread
  // can be had for one.
  const auto laneFor = [&](std::optional<std::string>& refused) -> std::shared_ptr<Lane> {
    if (!lanes.idle.empty()) {
      std::shared_ptr<Lane> lane = std::move(lanes.idle.back());
      lanes.idle.pop_back();
      return lane;
    }
    auto lane = std::make_shared<Lane>();
    const auto run = std::make_shared<LaneRun>(lane);
    refused = threads->Run([run, pending, mailbox] {
      run->ran = true;
      RunLane(*run->lane, *pending, *mailbox);
    });
    return refused ? nullptr : lane;
  };

  while (!options.stop.stop_requested()) {
    while (started < ports.size() && inFlight.size() < parallel && !options.stop.stop_requested()) {
      const std::size_t index = started++;
      const PortRecord& port = ports[index];
      if (!pending->Begin(port.location)) {
        ready.insert_or_assign(index, NoAnswer());
        continue;
      }
      ProbeCall call;
      std::optional<std::string> refused;
      std::shared_ptr<Lane> lane;
      std::stop_source stop;
      try {
        call = probe.Prepare(port);
        lane = laneFor(refused);
        if (lane) {
          lane->index = index;
          lane->call = call;
          lane->stop = stop.get_token();
          lane->location = port.location;
          inFlight.push_back(
              {index, std::chrono::steady_clock::now() + options.portDeadline, call, stop, lane});
        }
      } catch (...) {
        pending->End(port.location);
        throw;
      }
      if (!lane) {
        pending->End(port.location);
        ++unstarted;
        if (whyUnstarted.empty()) whyUnstarted = std::move(*refused);
        ready.insert_or_assign(index, PortAnswer{false, BusyReason::kUnknown, {}, {}});
        continue;
      }
      lane->phase.store(Lane::kGiven, std::memory_order_release);
      lane->phase.notify_one();
    }
    tell();
    if (inFlight.empty()) {
      if (started >= ports.size()) break;
      continue;
    }

    const auto lookUntil =
        std::min(std::chrono::steady_clock::now() + kLookAwhile, inFlight.front().deadline);
    while (!mailbox->any.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < lookUntil && !options.stop.stop_requested()) {
      std::this_thread::yield();
    }
    std::vector<std::pair<std::size_t, std::exception_ptr>> arrived;
    {
      std::unique_lock<std::mutex> hold(mailbox->lock);
      mailbox->arrived.wait_until(hold, inFlight.front().deadline, [&] {
        return !mailbox->outcomes.empty() || mailbox->lost || options.stop.stop_requested();
      });
      if (mailbox->lost) std::rethrow_exception(mailbox->lost);
      arrived.swap(mailbox->outcomes);
      mailbox->any.store(false, std::memory_order_relaxed);
    }
    if (options.stop.stop_requested()) break;
    for (auto& [index, error] : arrived) {
      // An answer that came after its port was given up is no longer wanted.
      const std::size_t answeredIndex = index;
      const auto it = std::find_if(
          inFlight.begin(), inFlight.end(),
          [answeredIndex](const InFlight& port) { return port.index == answeredIndex; });
      if (it == inFlight.end()) continue;
      const ProbeCall call = std::move(it->call);
      lanes.idle.push_back(std::move(it->lane));
      inFlight.erase(it);
      if (error) std::rethrow_exception(error);
      ready.insert_or_assign(index, call->Answer());
      result.view.Take(call->PassProblem());
    }
    const auto now = std::chrono::steady_clock::now();
    // A port whose open came back just as its time ran out is answered by
    // its outcome, on its way.
    while (!inFlight.empty() && inFlight.front().deadline <= now &&
           GiveUp(*inFlight.front().lane)) {
      inFlight.front().stop.request_stop();
      ready.insert_or_assign(inFlight.front().index, NoAnswer());
      inFlight.erase(inFlight.begin());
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
