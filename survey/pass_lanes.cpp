#include "survey/pass_lanes.h"

#include <utility>

namespace survey::lanes {

namespace {

// Ends the lane: it says so, idle from here on so that the next pass's
// lanes run on its thread.
void EndLane(Lane& lane, Queue& queue) {
  CallThreads::Done();
  lane.word.store(Lane::kEnded);
  queue.bell.Ring();
}

// Returns once no port is left for the lane (ended), or once the pass gave
// its port up.
void TakePorts(Lane& lane, Queue& queue) {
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

// What the lane raises between its calls (memory running out as it marks a
// port's open pending) reaches the pass, and the lane ends all the same:
// a lane gone without a word would leave the pass waiting for it for good.
void RunLane(Lane& lane, Queue& queue) {
  try {
    TakePorts(lane, queue);
  } catch (...) {
    queue.Lose(std::current_exception());
    EndLane(lane, queue);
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

}  // namespace

std::shared_ptr<Lane> StartLane(CallThreads& threads, const std::shared_ptr<Queue>& queue,
                                std::chrono::milliseconds portDeadline, std::string& refused) {
  auto lane = std::make_shared<Lane>();
  lane->portDeadline = portDeadline;
  const auto run = std::make_shared<LaneRun>(lane, queue);
  std::optional<std::string> why = threads.Run([run, queue] {
    run->ran = true;
    RunLane(*run->lane, *queue);
  });
  if (!why) return lane;
  refused = std::move(*why);
  return nullptr;
}

Lanes::~Lanes() {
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

}  // namespace survey::lanes
