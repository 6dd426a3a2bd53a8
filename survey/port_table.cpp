#include "survey/port_table.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <tuple>
#include <utility>

namespace survey {

namespace {

auto Identity(const PortRecord& port) { return std::tie(port.number, port.name, port.location); }

bool Contains(const std::vector<PortRecord>& ports, const PortRecord& port) {
  return std::any_of(ports.begin(), ports.end(),
                     [&](const PortRecord& other) { return Identity(other) == Identity(port); });
}

// The ports of `from` that `other` does not have, in row order.
std::vector<PortRecord> Missing(const std::vector<PortRecord>& from,
                                const std::vector<PortRecord>& other) {
  std::vector<PortRecord> missing;
  for (const PortRecord& port : from) {
    if (!Contains(other, port)) missing.push_back(port);
  }
  return missing;
}

using Send = std::function<void(TableEvent event)>;

// The probe as the pass sees it: what the pass can see is told before any
// port is tried.
class TellingProbe final : public PortProbe {
 public:
  TellingProbe(PortProbe& probe, const Send& send) : probe_(probe), send_(send) {}
  PassView BeginPass(const std::vector<PortRecord>& ports) override {
    PassView view = probe_.BeginPass(ports);
    send_(PassBegan{view});
    return view;
  }
  void EndPass() override { probe_.EndPass(); }
  PortAnswer Probe(const PortRecord& port) override { return probe_.Probe(port); }
  ProbeCall Prepare(const PortRecord& port) override { return probe_.Prepare(port); }

 private:
  PortProbe& probe_;
  const Send& send_;
};

std::optional<Problem::Kind> KindOf(const Listing& listing) {
  if (!listing.problem) return std::nullopt;
  return listing.problem->kind;
}

}  // namespace

PortChanges ChangesBetween(const std::vector<PortRecord>& before,
                           const std::vector<PortRecord>& after) {
  return {Missing(after, before), Missing(before, after), {}};
}

PortChanges ChangesBetween(const std::vector<DetailedPort>& before,
                           const std::vector<DetailedPort>& after) {
  const auto records = [](const std::vector<DetailedPort>& ports) {
    std::vector<PortRecord> records;
    records.reserve(ports.size());
    for (const DetailedPort& port : ports) records.push_back(port.record);
    return records;
  };
  PortChanges changes = ChangesBetween(records(before), records(after));
  for (const DetailedPort& port : after) {
    const auto was = std::find_if(before.begin(), before.end(), [&](const DetailedPort& other) {
      return Identity(other.record) == Identity(port.record);
    });
    if (was != before.end() && was->details != port.details) changes.changed.push_back(port.record);
  }
  return changes;
}

// A pass's thread and its stop. The thread posts every event it has; the
// last, PassEnded, is taken on the owner's thread, which joins the thread
// then: it has nothing left to do but end.
struct PortTable::Pass {
  std::stop_source stop;
  std::thread thread;

  // Find ends at once on a stop, without waiting for a port being tried.
  ~Pass() {
    stop.request_stop();
    if (thread.joinable()) thread.join();
  }
};

PortTable::PortTable(std::unique_ptr<Lister> lister, std::unique_ptr<PortProbe> probe, Post post,
                     std::function<void(const TableEvent&)> told)
    : lister_(std::move(lister)),
      probe_(std::move(probe)),
      post_(std::move(post)),
      told_(std::move(told)),
      alive_(std::make_shared<PortTable*>(this)) {}

PortTable::~PortTable() {
  // What is still queued for the table finds nobody.
  alive_.reset();
  pass_.reset();
}

void PortTable::Read(Reading reading) {
  if (PassRunning()) {
    // The pass's answers are of the listing it began with: a new one waits
    // for its end. A reading asked for stands over one a change made.
    if (!readAfterPass_ || reading == Reading::kAsked) readAfterPass_ = reading;
    return;
  }
  ReadNow(reading);
}

void PortTable::ReadNow(Reading reading) {
  Listing previous = std::exchange(listing_, lister_->List());
  // What was learnt of the old listing is not of this one.
  details_.clear();
  numbers_.reset();
  tried_.clear();
  lastView_ = {};
  PortsRead read{
      reading,
      {},
      {},
      listing_.problem && (reading == Reading::kAtStart || KindOf(previous) != KindOf(listing_))};
  if (listing_.Listed()) {
    PortChanges changes = ChangesBetween(lastListed_, listing_.ports);
    read.came = std::move(changes.came);
    read.went = std::move(changes.went);
    lastListed_ = listing_.ports;
  }
  Take(read);
}

bool PortTable::StartFind(const FindOptions& options,
                          const std::optional<std::vector<int>>& numbers) {
  if (PassRunning()) return false;
  // The pass's own copy of the ports: nothing done meanwhile may change
  // what it tries.
  std::vector<PortRecord> ports;
  for (const PortRecord& port : listing_.ports) {
    if (!numbers || std::find(numbers->begin(), numbers->end(), port.number) != numbers->end()) {
      ports.push_back(port);
    }
  }
  auto pass = std::make_shared<Pass>();
  // Each event goes to the owner's thread; one that arrives after the table
  // has gone, or after another pass began, does nothing.
  Send send = [post = post_, alive = std::weak_ptr<PortTable*>(alive_),
               mine = std::weak_ptr<Pass>(pass)](TableEvent event) {
    post([alive, mine, event = std::move(event)] {
      const std::shared_ptr<PortTable*> table = alive.lock();
      const std::shared_ptr<Pass> pass = mine.lock();
      if (table == nullptr || pass == nullptr || (*table)->pass_ != pass) return;
      (*table)->Take(event);
    });
  };
  pass_ = pass;
  pass->thread = std::thread([send = std::move(send), probe = probe_, ports = std::move(ports),
                              options, pending = pending_, stop = pass->stop.get_token()] {
    TellingProbe telling(*probe, send);
    FindOptions find = options;
    find.stop = stop;
    find.pending = pending;
    PassEnded ended;
    try {
      const PassResult result = Find(
          ports, telling,
          [&](const PortRecord& port, const PortAnswer& answer) {
            send(PortAnswered{port, answer});
          },
          find);
      ended.view = result.view;
      if (stop.stop_requested()) ended.how = PassEnded::How::kStopped;
    } catch (...) {
      ended.how = PassEnded::How::kFailed;
      ended.error = std::current_exception();
    }
    send(std::move(ended));
  });
  return true;
}

void PortTable::Stop() {
  if (pass_) pass_->stop.request_stop();
}

void PortTable::Take(const TableEvent& event) {
  if (const auto* began = std::get_if<PassBegan>(&event)) {
    lastView_ = began->view;
  } else if (const auto* answered = std::get_if<PortAnswered>(&event)) {
    // The answer replaces the last pass's as it comes, with what this pass
    // can see: a row never tells one pass's answer with another's note.
    tried_.insert_or_assign(answered->port.number, Tried{answered->answer, lastView_});
  } else if (const auto* ended = std::get_if<PassEnded>(&event)) {
    // A view can only have grown more doubtful as the pass went on.
    if (ended->how != PassEnded::How::kFailed) lastView_ = ended->view;
    for (auto& [number, tried] : tried_) tried.view = lastView_;
    pass_.reset();
  }
  // The owner may go in what it is told (a window closed from a box): the
  // table must not be touched after this unless it is still there.
  const std::weak_ptr<PortTable*> alive = alive_;
  if (told_) told_(event);
  if (alive.expired()) return;
  if (std::holds_alternative<PassEnded>(event) && readAfterPass_ && !PassRunning()) {
    ReadNow(*std::exchange(readAfterPass_, std::nullopt));
  }
}

const PortDetails& PortTable::DetailsOf(const PortRecord& port) {
  auto known = details_.find(port.number);
  if (known == details_.end())
    known = details_.emplace(port.number, listing_.details->Of(port)).first;
  return known->second;
}

const ComNumbers& PortTable::Numbers() {
  if (!numbers_) numbers_.emplace(listing_.ports, listing_.details->Reserved());
  return *numbers_;
}

const PortTable::Tried* PortTable::LastTried(int number) const {
  const auto it = tried_.find(number);
  return it != tried_.end() ? &it->second : nullptr;
}

struct CallQueue::Shared {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<std::function<void()>> calls;
};

CallQueue::CallQueue() : shared_(std::make_shared<Shared>()) {}
CallQueue::~CallQueue() = default;

Post CallQueue::Poster() {
  return [shared = shared_](std::function<void()> call) {
    const std::lock_guard<std::mutex> hold(shared->lock);
    shared->calls.push_back(std::move(call));
    shared->arrived.notify_one();
  };
}

void CallQueue::RunUntil(const std::function<bool()>& done) {
  while (!done()) {
    std::function<void()> call;
    {
      std::unique_lock<std::mutex> hold(shared_->lock);
      shared_->arrived.wait(hold, [&] { return !shared_->calls.empty(); });
      call = std::move(shared_->calls.front());
      shared_->calls.pop_front();
    }
    call();
  }
}

}  // namespace survey
