#include "ui/Unit1.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <stop_token>
#include <thread>
#include <utility>

#include "survey/system_survey.h"
#include "survey/texts.h"
#include "ui/port_hint.h"
#include "vcl/dialogs.h"
#include "vcl/registry_error.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kPortColumn = 0;
constexpr int kLocationColumn = 1;
constexpr int kStatusColumn = 2;

constexpr const char* kCountHint = "F5 reads the ports again";

// How long the watcher waits at a time before it looks whether the form is
// going: what closing the window may wait for it, besides a burst's settling.
constexpr std::chrono::milliseconds kWatchSlice(250);

bool gWatchOnStart = false;

// The window's watch must not take the process's signals: a window closes
// by its own means, and Ctrl-C in the terminal that started it ends it as
// it ends any program.
std::unique_ptr<survey::ChangeSignal> StartChangeSignal() {
  if (!gWatchOnStart) return nullptr;
  return survey::MakeWindowChangeSignal();
}

}  // namespace

void TForm1::SetWatchOnStart(bool watch) { gWatchOnStart = watch; }

TForm1::TForm1(TComponent* Owner)
    : TForm1(Owner, survey::MakeSystemLister(), survey::MakeSystemPortProbe(),
             StartChangeSignal()) {}

TForm1::TForm1(TComponent* Owner, std::unique_ptr<survey::Lister> lister,
               std::unique_ptr<survey::PortProbe> probe,
               std::unique_ptr<survey::ChangeSignal> changes)
    : TForm(Owner, "TFORM1", {{"Button1Click", [this](TObject* sender) { Button1Click(sender); }}}),
      StringGrid1(Component<TStringGrid>("StringGrid1")),
      Label1(Component<TLabel>("Label1")),
      Button1(Component<TButton>("Button1")),
      lister_(std::move(lister)),
      probe_(std::move(probe)) {
  StringGrid1->SetCell(kPortColumn, 0, survey::texts::kPortHeader);
  StringGrid1->SetCell(kLocationColumn, 0, survey::texts::kLocationHeader);
  StringGrid1->SetCell(kStatusColumn, 0, survey::texts::kStatusHeader);
  Label1->SetHint(kCountHint);
  SetOnShortCut([this](FormKey key) {
    if (key == FormKey::kF5) ReadPortsAgain();
  });
  // The signal listens from its making, before this first listing, so a
  // port that comes while it is read is read again.
  ReadPorts(Reading::kAtStart);
  StringGrid1->SetOnCellHint([this](int, int row) { return RowHint(row); });
  if (changes) StartWatching(std::move(changes));
}

TForm1::~TForm1() { StopWatching(); }

void TForm1::ReadPortsAgain() { ReadPorts(Reading::kAsked); }

void TForm1::ReadPorts(Reading reading) {
  if (passRunning_) {
    // F5 or a change during a pass: read when it has ended. A request asked
    // for stands over one the watch made.
    if (!readingAfterPass_ || reading == Reading::kAsked) readingAfterPass_ = reading;
    return;
  }
  survey::Listing previous = std::move(listing_);
  listing_ = lister_->List();
  // What was learnt of the old listing is not of this one: its details, the
  // statuses and the reasons of the last Find.
  details_.clear();
  lastPass_ = {};
  if (reading != Reading::kAtStart) ClearRows();
  ShowListing(reading, previous);
}

// Every row as the description leaves it: a port that went leaves no trace.
void TForm1::ClearRows() {
  Label1->SetCaption(survey::texts::kUnopenedCountCaption);
  for (int row = StringGrid1->FixedRows(); row < StringGrid1->RowCount(); ++row) {
    for (const int col : {kPortColumn, kLocationColumn, kStatusColumn}) {
      StringGrid1->SetCell(col, row, "");
    }
  }
}

void TForm1::ShowListing(Reading reading, const survey::Listing& previous) {
  // A watch reads again on every change: what is still wrong after one is
  // not told again, only what has newly gone wrong.
  const auto kindOf = [](const survey::Listing& listing) {
    return listing.problem ? std::optional(listing.problem->kind) : std::nullopt;
  };
  const bool sameTrouble = reading == Reading::kOnChange && kindOf(previous) == kindOf(listing_);
  if (kindOf(listing_) == survey::Problem::Kind::kListing) {
    if (!sameTrouble) ShowMessage(survey::texts::kOpenFailed);
    return;
  }
  // Counts every entry, also those that name no row.
  Label1->SetCaption(std::to_string(listing_.count) + survey::texts::kCountSuffix);
  if (kindOf(listing_) == survey::Problem::Kind::kEntry) {
    // An entry that cannot be read ends the start: the error box says which.
    if (reading == Reading::kAtStart) throw ERegistryException(listing_.problem->detail);
    // Once the window is up, the same box tells it and the window stays, the
    // rows empty as for a map that cannot be read: the user can mend the
    // entry and press F5 again, as after an error in Find.
    listing_.ports.clear();
    if (!sameTrouble) Application->ShowException(ERegistryException(listing_.problem->detail));
    return;
  }
  for (const survey::PortRecord& port : listing_.ports) {
    StringGrid1->SetCell(kPortColumn, port.number, port.name);
    StringGrid1->SetCell(kLocationColumn, port.number, port.location);
  }
  if (reading == Reading::kOnChange) SelectNewcomer(previous);
}

// A port that came, or a row whose port is now another device, is the one
// the user plugged: of several, the first row.
void TForm1::SelectNewcomer(const survey::Listing& previous) {
  for (const survey::PortRecord& port : listing_.ports) {
    const survey::PortRecord* before = previous.Find(port.number);
    if (before != nullptr && *before == port) continue;
    StringGrid1->SelectCell(kLocationColumn, port.number);
    return;
  }
}

void TForm1::StartWatching(std::unique_ptr<survey::ChangeSignal> changes) {
  changes_ = std::move(changes);
  alive_ = std::make_shared<TForm1*>(this);
  watcher_ = std::thread([this, alive = std::weak_ptr<TForm1*>(alive_)] {
    while (!stopWatching_) {
      const survey::ChangeSignal::Wake wake = changes_->Wait(kWatchSlice);
      if (wake == survey::ChangeSignal::Wake::kInterrupted) return;
      if (wake != survey::ChangeSignal::Wake::kChanged) continue;
      Application->Queue([alive] {
        const std::shared_ptr<TForm1*> form = alive.lock();
        if (form == nullptr) return;
        Application->HandleEvent([&] { (*form)->ReadPorts(Reading::kOnChange); });
      });
    }
  });
}

void TForm1::StopWatching() {
  alive_.reset();
  stopWatching_ = true;
  if (watcher_.joinable()) watcher_.join();
}

void TForm1::Button1Click(TObject*) {
  // The loop that runs during a pass takes the button's clicks and keys too.
  if (passRunning_) return;
  const bool completed = RunPass();
  if (completed) ShowMessage(survey::texts::kPassCompleted);
  if (const auto reading = std::exchange(readingAfterPass_, std::nullopt); reading && completed) {
    ReadPorts(*reading);
  }
}

// The pass runs on a thread of its own, which may spend seconds on a port,
// while this one goes on handling messages: the window paints each answer as
// it comes, and can be moved, scrolled or closed meanwhile. Only this thread
// touches a control; the pass's thread queues its answers to it. Closing the
// window stops the pass after the port being tried, which is released first
// (waited for until its deadline), and the pass's thread is joined before
// this returns, so no port is left open behind the window. False when the
// pass was stopped so.
bool TForm1::RunPass() {
  struct Shared {
    std::stop_source stop;
    std::shared_ptr<survey::PendingOpens> pending = std::make_shared<survey::PendingOpens>();
    bool waiting = true;  // calls queued from a pass nobody waits for any more do nothing
    bool finished = false;
    survey::PassResult result;
    std::exception_ptr failure;
  };
  const auto pass = std::make_shared<Shared>();
  // The pass's own copy of the ports: nothing the loop does meanwhile may
  // change what it tries.
  std::thread worker([this, pass, ports = listing_.ports] {
    try {
      pass->result = survey::Find(
          ports, *probe_,
          [this, pass](const survey::PortRecord& port, const survey::PortAnswer& answer) {
            Application->Queue([this, pass, row = port.number, answer] {
              if (pass->waiting) ShowAnswer(row, answer);
            });
          },
          {.stop = pass->stop.get_token(), .pending = pass->pending});
      // A stop ends the pass at once; the window still lets the port being
      // tried be released first, as long as its deadline allows.
      if (pass->stop.stop_requested()) {
        pass->pending->WaitUntilNone(std::chrono::steady_clock::now() + survey::kPortDeadline);
      }
    } catch (...) {
      pass->failure = std::current_exception();
    }
    Application->Queue([pass] { pass->finished = true; });
  });
  passRunning_ = true;
  Screen->SetCursor(crAppStart);
  // Whichever way this ends, the pass's thread has ended before the form may go.
  const struct Ended {
    TForm1& form;
    Shared& pass;
    std::thread& worker;
    ~Ended() {
      pass.stop.request_stop();
      worker.join();
      pass.waiting = false;
      form.passRunning_ = false;
      Screen->SetCursor(crDefault);
    }
  } ended{*this, *pass, worker};

  const bool shown = Window().IsShown();
  // Each answer is queued before the pass finishes, so all have been shown
  // once it has.
  while (!pass->finished) {
    Application->HandleMessage();
    if (shown && !Window().IsShown()) pass->stop.request_stop();
  }
  if (pass->failure) std::rethrow_exception(pass->failure);
  lastPass_.view = pass->result.view;
  return !pass->stop.stop_requested();
}

// The tip of a row tells of the answer its cell shows, so each answer replaces
// the last pass's as it comes.
void TForm1::ShowAnswer(int row, const survey::PortAnswer& answer) {
  StringGrid1->SetCell(kStatusColumn, row,
                       answer.free ? survey::texts::kFree : survey::texts::kInUse);
  lastPass_.answers.insert_or_assign(row, answer);
}

std::string TForm1::RowHint(int row) const {
  const survey::PortRecord* port = listing_.Find(row);
  if (port == nullptr) return {};
  const auto tried = lastPass_.answers.find(row);
  if (tried == lastPass_.answers.end()) return ui::PortHint(DetailsOf(*port));
  return ui::PortHint(DetailsOf(*port), tried->second, lastPass_.view);
}

// Read when a row's tip is first asked for, not with the table: reading every
// port's details before the window shows would delay it by as much again as
// filling the table, for tips most ports never show.
const survey::PortDetails& TForm1::DetailsOf(const survey::PortRecord& port) const {
  auto known = details_.find(port.number);
  if (known == details_.end()) {
    known = details_.emplace(port.number, listing_.details->Of(port)).first;
  }
  return known->second;
}
