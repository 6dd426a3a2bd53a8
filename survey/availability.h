#pragma once

#include <atomic>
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
  // not yet tried are left out of the result.
  const std::atomic<bool>* stop = nullptr;
};

// Tries each of `ports` in turn, in the order given (a listing's is
// ascending by number), each released before the next is tried.
PassResult Find(const std::vector<PortRecord>& ports, PortProbe& probe,
                const AnswerSink& answered = {}, const FindOptions& options = {});

}  // namespace survey
