#include "survey/availability.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace survey {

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

// What a call came back with: its answer, or what it raised.
struct Outcome {
  std::exception_ptr error;
};

// Where the calls of one pass leave their outcomes, by the port's place in
// the pass. Shared with every call, so that a late one has somewhere to
// leave an answer nobody reads any more.
struct Mailbox {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<std::pair<std::size_t, Outcome>> outcomes;
};

// The open alone; the answer is asked for on the pass's thread, once the
// open has come back in time.
Outcome Run(const ProbeCall& call) {
  Outcome outcome;
  try {
    call->Open({});
  } catch (...) {
    outcome.error = std::current_exception();
  }
  return outcome;
}

// Starts `call` on a thread of its own, which leaves its outcome in
// `mailbox`. Where no thread can be had, the call runs here, without a
// deadline, rather than not at all.
void Start(std::size_t index, const ProbeCall& call, const std::shared_ptr<Mailbox>& mailbox) {
  const auto work = [index, mailbox](const ProbeCall& call) {
    Outcome outcome = Run(call);
    const std::lock_guard<std::mutex> hold(mailbox->lock);
    mailbox->outcomes.emplace_back(index, std::move(outcome));
    mailbox->arrived.notify_all();
  };
  try {
    std::thread(work, call).detach();
  } catch (const std::system_error&) {
    work(call);
  }
}

PortAnswer NoAnswer() { return {false, BusyReason::kNoAnswer, {}, {}}; }

// A port being tried, and when its answer is given up.
struct InFlight {
  std::size_t index;
  std::chrono::steady_clock::time_point deadline;
  ProbeCall call;
};

}  // namespace

PassResult Find(const std::vector<PortRecord>& ports, PortProbe& probe, const AnswerSink& answered,
                const FindOptions& options) {
  PassResult result;
  PassScope pass(probe, ports);
  result.view = pass.View();
  const std::size_t parallel = static_cast<std::size_t>(std::max(options.parallel, 1));
  const auto mailbox = std::make_shared<Mailbox>();
  std::vector<InFlight> inFlight;           // in the order started, so by deadline
  std::map<std::size_t, PortAnswer> ready;  // answered, not told yet
  std::size_t started = 0;
  std::size_t told = 0;
  bool stopped = false;
  for (;;) {
    // A stop ends the pass between two ports: what is being tried is still
    // told, what is not yet is left out.
    while (!stopped && started < ports.size() && inFlight.size() < parallel) {
      if (options.stop != nullptr && options.stop->load()) {
        stopped = true;
        break;
      }
      ProbeCall call = probe.Prepare(ports[started]);
      inFlight.push_back({started, std::chrono::steady_clock::now() + options.portDeadline, call});
      Start(started, call, mailbox);
      ++started;
    }
    if (inFlight.empty() && ready.empty()) break;

    std::vector<std::pair<std::size_t, Outcome>> arrived;
    {
      std::unique_lock<std::mutex> hold(mailbox->lock);
      if (!inFlight.empty()) {
        mailbox->arrived.wait_until(hold, inFlight.front().deadline,
                                    [&] { return !mailbox->outcomes.empty(); });
      }
      arrived.swap(mailbox->outcomes);
    }
    for (auto& [index, outcome] : arrived) {
      // An answer that came after its port was given up is no longer wanted.
      const std::size_t answered = index;
      const auto it =
          std::find_if(inFlight.begin(), inFlight.end(),
                       [answered](const InFlight& port) { return port.index == answered; });
      if (it == inFlight.end()) continue;
      const ProbeCall call = std::move(it->call);
      inFlight.erase(it);
      if (outcome.error) std::rethrow_exception(outcome.error);
      ready.insert_or_assign(index, call->Answer());
      result.view.Take(call->PassProblem());
    }
    const auto now = std::chrono::steady_clock::now();
    while (!inFlight.empty() && inFlight.front().deadline <= now) {
      ready.insert_or_assign(inFlight.front().index, NoAnswer());
      inFlight.erase(inFlight.begin());
    }

    // Told in the order given, whatever order they came in.
    for (auto it = ready.find(told); it != ready.end(); it = ready.find(told)) {
      const PortRecord& port = ports[told];
      if (answered) answered(port, it->second);
      result.answers.insert_or_assign(port.number, std::move(it->second));
      ready.erase(it);
      ++told;
    }
  }
  return result;
}

}  // namespace survey
