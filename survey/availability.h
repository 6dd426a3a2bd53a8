#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <vector>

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

struct FindOptions {
  // Set from another thread to end the pass between two ports: the ports
  // not yet tried are left out of the result. A port being tried is still
  // waited for, at most until its deadline.
  const std::atomic<bool>* stop = nullptr;
  // How long each port is given to answer. One that has not answered by
  // then is "in used" for want of an answer, and the pass goes on; its call
  // goes on waiting on a thread of its own, releases the port as soon as it
  // has it, and its answer is dropped. The program may end with such a call
  // still waiting (the system then closes what it opened): it holds only
  // its share of the pass, never the probe or the pass's caller.
  std::chrono::milliseconds portDeadline = kPortDeadline;
  // How many ports are tried at once. Their answers are still told, and
  // kept, in the order the ports were given.
  int parallel = 1;
};

// Tries each of `ports`, in the order given (a listing's is ascending by
// number): by default one at a time, each released before the next is
// tried unless it was given up for want of an answer. The calls run on threads of their own;
// `answered` is called, and a probe's exception raised, on the caller's.
PassResult Find(const std::vector<PortRecord>& ports, PortProbe& probe,
                const AnswerSink& answered = {}, const FindOptions& options = {});

}  // namespace survey
