#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "survey/call_threads.h"
#include "survey/listing.h"
#include "survey/port_probe.h"

namespace survey {

// What one Find pass learnt: each port it tried, and what it could see.
struct PassResult {
  std::map<int, PortAnswer> answers;  // by port number
  PassView view;
};

// Called as each port is answered, so that it can be shown at once.
using AnswerSink = std::function<void(const PortRecord& port, const PortAnswer& answer)>;

// The ports whose open has not come back yet, by location: kept by the
// caller from one pass to the next, so that a port that does not answer is
// not opened again, and again, on yet another thread each time.
class PendingOpens {
 public:
  // False, adding nothing, when an open of the port is pending already.
  bool Begin(const std::string& location);
  void End(const std::string& location);
  std::size_t Count() const;
  // Waits until no open is pending, or `until`; whether none is.
  bool WaitUntilNone(std::chrono::steady_clock::time_point until);

 private:
  mutable std::mutex lock_;
  std::condition_variable ended_;
  std::set<std::string> locations_;
};

struct FindOptions {
  // Asked from another thread to end the pass at once: the ports not yet
  // answered are left out of the result, and Find returns without waiting
  // for a port being tried, whose call is told to close what it opens.
  std::stop_token stop{};
  // How long each port is given to answer. One that has not answered by
  // then is "in used" for want of an answer, and the pass goes on; its call
  // is told to stop, goes on waiting on its thread, releases the port as
  // soon as it has it, and its answer is dropped. The program may end with
  // such a call still waiting (the system then closes what it opened): it
  // holds only its share of the pass, never the probe or the pass's caller.
  std::chrono::milliseconds portDeadline = kPortDeadline;
  // How many ports are tried at once. Their answers are still told, and
  // kept, in the order the ports were given.
  int parallel = 1;
  // A port whose open is still pending here, from an earlier pass, is
  // answered "no answer" at once and not opened again. Null: this pass's own.
  std::shared_ptr<PendingOpens> pending{};
  // The threads the opens run on. Null: the process's own. A port for which
  // no thread can be had is not tried: it is answered "unknown", and the
  // pass's view tells why (a failure: none of those ports was found free).
  std::shared_ptr<CallThreads> threads{};
};

// Tries each of `ports`, in the order given (a listing's is ascending by
// number): by default one at a time, each released before the next is
// tried unless it was given up for want of an answer. The opens run on
// other threads, at most `parallel` at once plus those given up and still
// waiting; `answered` is called, each answer asked of its call, and what a
// probe or a thread of the pass raised is raised, on the caller's.
PassResult Find(const std::vector<PortRecord>& ports, PortProbe& probe,
                const AnswerSink& answered = {}, const FindOptions& options = {});

}  // namespace survey
