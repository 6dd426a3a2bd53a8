// The port table: one survey session, which the window and the command line
// both render. It holds the listing's rows (each port's record, its details
// once asked for, and the answer of the pass that last tried it), reads the
// ports (at start-up, when asked, on a change), runs Find on a thread of its
// own, and tells its owner what changed, each in turn, on the owner's thread.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "survey/availability.h"
#include "survey/com_numbers.h"
#include "survey/listing.h"
#include "survey/port_probe.h"

namespace survey {

enum class Reading {
  kAtStart,   // the first listing
  kAsked,     // the user asked for it (F5)
  kOnChange,  // the system told that its ports may have changed
};

// The ports were read.
struct PortsRead {
  Reading reading;
  // A port that came, or a row whose port is now another device, is the one
  // the user plugged; the ones that went, or whose row another device took.
  // Each in row order. A port is the same port while its number, name and
  // location are.
  std::vector<PortRecord> came;
  std::vector<PortRecord> went;
  // The listing has a problem of another kind than the last one had (or the
  // last had none): what is still wrong after a change need not be told
  // again.
  bool newTrouble = false;
};

// A pass began: what it can see.
struct PassBegan {
  PassView view;
};

// A port was answered, in the order the pass tries them.
struct PortAnswered {
  PortRecord port;
  PortAnswer answer;
};

// The pass is over: every answer it gave has been told before this.
struct PassEnded {
  enum class How {
    kCompleted,  // every port was tried
    kStopped,    // Stop(), or the table went: the ports not yet tried were left out
    kFailed,     // the probe raised `error`
  };
  How how = How::kCompleted;
  PassView view;  // what the pass could see, as it ended
  std::exception_ptr error;
};

using TableEvent = std::variant<PortsRead, PassBegan, PortAnswered, PassEnded>;

// Which ports came and which went between two listings, each in row order:
// the one rule by which the window selects the port that came and the
// command line's watch tells what changed. A port is the same port while
// its number, name and location are; told its details, the rule also names
// the ports that stayed but tell more or other of themselves now (udev's
// links come after the node, a product string is read later).
struct PortChanges {
  std::vector<PortRecord> came;
  std::vector<PortRecord> went;
  std::vector<PortRecord> changed;  // only when told the details
};
PortChanges ChangesBetween(const std::vector<PortRecord>& before,
                           const std::vector<PortRecord>& after);
struct DetailedPort {
  PortRecord record;
  PortDetails details;
};
PortChanges ChangesBetween(const std::vector<DetailedPort>& before,
                           const std::vector<DetailedPort>& after);

// Runs a call on the owner's thread, later, never before it returns: the
// window's queue, or a CallQueue the command line runs.
using Post = std::function<void(std::function<void()> call)>;

class PortTable {
 public:
  // `told` hears every event on the owner's thread, after the table itself
  // has taken it in. Nothing is read until Read is called.
  PortTable(std::unique_ptr<Lister> lister, std::unique_ptr<PortProbe> probe, Post post,
            std::function<void(const TableEvent&)> told);
  // Stops a pass: the table goes at once, without waiting for a port that
  // has not answered (its open, when it comes back, closes what it opened
  // and does nothing more).
  ~PortTable();
  PortTable(const PortTable&) = delete;
  PortTable& operator=(const PortTable&) = delete;

  // Reads the ports now, on this thread; during a pass, when the pass has
  // ended, however it ends. A reading asked for stands over one a change
  // made.
  void Read(Reading reading);

  // Starts a pass over the listed ports in the rows of `numbers` (every
  // listed port when not given), on a thread of the table's own; false, and
  // nothing happens, while a pass runs.
  bool StartFind(const FindOptions& options = {},
                 const std::optional<std::vector<int>>& numbers = std::nullopt);
  // Ends a pass between two ports, and at once when a port is being tried.
  void Stop();
  bool PassRunning() const { return pass_ != nullptr; }

  // Lets the probe look only at other programs' claims, never opening a
  // port; false, changing nothing, where the probe cannot.
  bool SetPassive(bool passive) { return probe_->SetPassive(passive); }

  const Listing& listing() const { return listing_; }
  // Read when first asked for, once for each listing.
  const PortDetails& DetailsOf(const PortRecord& port);
  // The state of every COM number for this listing: read when first asked
  // for, once for each listing, as the details are.
  const ComNumbers& Numbers();
  // What the pass that last tried a listed port answered, with what that
  // pass could see; nothing before a pass has tried it.
  struct Tried {
    PortAnswer answer;
    PassView view;
  };
  const Tried* LastTried(int number) const;
  // What the last pass (or the one running) could see.
  const PassView& LastView() const { return lastView_; }

 private:
  struct Pass;
  void Take(const TableEvent& event);
  void ReadNow(Reading reading);

  std::unique_ptr<Lister> lister_;
  std::shared_ptr<PortProbe> probe_;
  Post post_;
  std::function<void(const TableEvent&)> told_;

  Listing listing_;
  // The ports of the last listing that could be read: what came and went is
  // told against it, so that a map unreadable for a while does not make
  // every port new.
  std::vector<PortRecord> lastListed_;
  std::map<int, PortDetails> details_;  // by number, once asked for
  std::optional<ComNumbers> numbers_;   // once asked for
  std::map<int, Tried> tried_;          // by number
  PassView lastView_;
  // Opens that have not come back, kept across passes: a port whose open is
  // still pending is not opened again.
  std::shared_ptr<PendingOpens> pending_ = std::make_shared<PendingOpens>();

  std::shared_ptr<Pass> pass_;  // while a pass runs
  std::optional<Reading> readAfterPass_;
  // What queued calls hold: a weak hold, so that one that runs after the
  // table has gone finds nobody and does nothing.
  std::shared_ptr<PortTable*> alive_;
};

// Calls handed over from other threads, run on the thread that asks for
// them: the command line's and the tests' owner thread for a table.
class CallQueue {
 public:
  CallQueue();
  ~CallQueue();
  Post Poster();
  // Runs what was handed over, in order, until `done` holds after a call.
  void RunUntil(const std::function<bool()>& done);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace survey
