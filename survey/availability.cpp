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
// call, so that a late one has somewhere to leave an answer nobody reads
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

// The open alone, on a thread of the pass's; the answer is asked for on the
// pass's own thread, once the open has come back in time.
void Open(std::size_t index, const ProbeCall& call, const std::stop_token& stop,
          const std::string& location, PendingOpens& pending, Mailbox& mailbox) {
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
  CallThreads::Done();
  const std::lock_guard<std::mutex> hold(mailbox.lock);
  try {
    mailbox.outcomes.emplace_back(index, std::move(error));
    mailbox.any.store(true, std::memory_order_release);
  } catch (...) {
    if (!mailbox.lost) mailbox.lost = std::current_exception();
  }
  mailbox.arrived.notify_all();
}

constexpr std::chrono::microseconds kLookAwhile{50};

// How long a stop may wait to be seen by a pass waiting on its ports.
constexpr std::chrono::milliseconds kLookForAStopEvery{20};

PortAnswer NoAnswer() { return {false, BusyReason::kNoAnswer, {}, {}}; }

// A port being tried, and when its answer is given up.
struct InFlight {
  std::size_t index;
  std::chrono::steady_clock::time_point deadline;
  ProbeCall call;
  std::stop_source stop;
};

// Whatever way the pass ends, the calls still out are told to stop, so
// that each closes what it opens instead of going on to look at the port.
struct Calls {
  std::vector<InFlight> inFlight;  // in the order started, so by deadline
  ~Calls() {
    for (InFlight& call : inFlight) call.stop.request_stop();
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
  Calls calls;
  std::vector<InFlight>& inFlight = calls.inFlight;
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
      std::stop_source stop;
      try {
        call = probe.Prepare(port);
        refused =
            threads->Run([index, call, token = stop.get_token(), location = port.location, pending,
                          mailbox] { Open(index, call, token, location, *pending, *mailbox); });
      } catch (...) {
        pending->End(port.location);
        throw;
      }
      if (refused) {
        pending->End(port.location);
        ++unstarted;
        if (whyUnstarted.empty()) whyUnstarted = std::move(*refused);
        ready.insert_or_assign(index, PortAnswer{false, BusyReason::kUnknown, {}, {}});
        continue;
      }
      inFlight.push_back(
          {index, std::chrono::steady_clock::now() + options.portDeadline, call, stop});
    }
    tell();
    if (inFlight.empty()) {
      if (started >= ports.size()) break;
      continue;
    }

    // A port that answers at once does so within microseconds: looking for
    // its answer that long costs less than sleeping and being woken.
    const auto lookUntil =
        std::min(std::chrono::steady_clock::now() + kLookAwhile, inFlight.front().deadline);
    while (!mailbox->any.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < lookUntil && !options.stop.stop_requested()) {
      std::this_thread::yield();
    }
    std::vector<std::pair<std::size_t, std::exception_ptr>> arrived;
    {
      std::unique_lock<std::mutex> hold(mailbox->lock);
      // The wait looks at the stop now and then rather than being woken by
      // it: a std::stop_callback that goes while its stop is being asked
      // for on another thread can hang for good in the Windows build's
      // runtime, and a pass ends once its stop is asked for.
      const auto until = std::min(inFlight.front().deadline,
                                  std::chrono::steady_clock::now() + kLookForAStopEvery);
      mailbox->arrived.wait_until(hold, until, [&] {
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
      inFlight.erase(it);
      if (error) std::rethrow_exception(error);
      ready.insert_or_assign(index, call->Answer());
      result.view.Take(call->PassProblem());
    }
    const auto now = std::chrono::steady_clock::now();
    while (!inFlight.empty() && inFlight.front().deadline <= now) {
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
