#include "ui/Unit1.h"

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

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

}  // namespace

TForm1::TForm1(TComponent* Owner)
    : TForm1(Owner, survey::MakeSystemLister(), survey::MakeSystemPortProbe()) {}

TForm1::TForm1(TComponent* Owner, std::unique_ptr<survey::Lister> lister,
               std::unique_ptr<survey::PortProbe> probe)
    : TForm(Owner, "TFORM1", {{"Button1Click", [this](TObject* sender) { Button1Click(sender); }}}),
      StringGrid1(Component<TStringGrid>("StringGrid1")),
      Label1(Component<TLabel>("Label1")),
      Button1(Component<TButton>("Button1")),
      lister_(std::move(lister)),
      probe_(std::move(probe)) {
  StringGrid1->SetCell(kPortColumn, 0, survey::texts::kPortHeader);
  StringGrid1->SetCell(kLocationColumn, 0, survey::texts::kLocationHeader);
  StringGrid1->SetCell(kStatusColumn, 0, survey::texts::kStatusHeader);
  // Read once: the table is not read again while the window is open.
  listing_ = lister_->List();
  ShowListing();
  StringGrid1->SetOnCellHint([this](int, int row) { return RowHint(row); });
}

void TForm1::ShowListing() {
  if (listing_.outcome == survey::Listing::Outcome::kUnavailable) {
    ShowMessage(survey::texts::kOpenFailed);
    return;
  }
  // Counts every entry, also those that name no row.
  Label1->SetCaption(std::to_string(listing_.count) + survey::texts::kCountSuffix);
  // An entry that cannot be read ends the start: the error box says which.
  if (listing_.outcome == survey::Listing::Outcome::kUnreadableEntry) {
    throw ERegistryException(listing_.problem);
  }
  for (const survey::PortRecord& port : listing_.ports) {
    StringGrid1->SetCell(kPortColumn, port.number, port.name);
    StringGrid1->SetCell(kLocationColumn, port.number, port.location);
  }
}

void TForm1::Button1Click(TObject*) {
  // The loop that runs during a pass takes the button's clicks and keys too.
  if (passRunning_) return;
  if (RunPass()) ShowMessage(survey::texts::kPassCompleted);
}

// The pass runs on a thread of its own, which may spend seconds on a port,
// while this one goes on handling messages: the window paints each answer as
// it comes, and can be moved, scrolled or closed meanwhile. Only this thread
// touches a control; the pass's thread queues its answers to it. Closing the
// window stops the pass between two ports, and the pass's thread is joined
// before this returns, so no port is left open behind the window. False when
// the pass was stopped so.
bool TForm1::RunPass() {
  struct Shared {
    std::atomic<bool> stop = false;
    bool waiting = true;  // calls queued from a pass nobody waits for any more do nothing
    bool finished = false;
    survey::PassResult result;
    std::exception_ptr failure;
  };
  const auto pass = std::make_shared<Shared>();
  std::thread worker([this, pass] {
    try {
      pass->result = survey::Find(
          listing_.ports, *probe_,
          [this, pass](const survey::PortRecord& port, const survey::PortAnswer& answer) {
            Application->Queue([this, pass, row = port.number, answer] {
              if (pass->waiting) ShowAnswer(row, answer);
            });
          },
          {&pass->stop});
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
      pass.stop = true;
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
    if (shown && !Window().IsShown()) pass->stop = true;
  }
  if (pass->failure) std::rethrow_exception(pass->failure);
  lastPass_.view = pass->result.view;
  return !pass->stop;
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
