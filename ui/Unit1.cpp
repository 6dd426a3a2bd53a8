#include "ui/Unit1.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "survey/printable.h"
#include "survey/system_survey.h"
#include "survey/texts.h"
#include "ui/count_hint.h"
#include "ui/number_hint.h"
#include "ui/port_hint.h"
#include "vcl/dialogs.h"
#include "vcl/registry_error.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kPortColumn = 0;
constexpr int kLocationColumn = 1;
constexpr int kStatusColumn = 2;

// How long the watcher waits at a time before it looks whether the form is
// going: what closing the window may wait for it, besides a burst's settling.
constexpr std::chrono::milliseconds kWatchSlice(250);

bool gWatchOnStart = false;

// The listed port nearest `row`; of two as near, the one after it, which
// took the place of the one that went as the next line of a list does.
const survey::PortRecord* NearestPort(const std::vector<survey::PortRecord>& ports, int row) {
  const survey::PortRecord* nearest = nullptr;
  for (const survey::PortRecord& port : ports) {
    if (nearest == nullptr || std::abs(port.number - row) < std::abs(nearest->number - row) ||
        (std::abs(port.number - row) == std::abs(nearest->number - row) && port.number > row)) {
      nearest = &port;
    }
  }
  return nearest;
}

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
      table_(std::make_unique<survey::PortTable>(
          std::move(lister), std::move(probe),
          [](std::function<void()> call) { Application->Queue(std::move(call)); },
          [this](const survey::TableEvent& event) { Told(event); })) {
  StringGrid1->SetCell(kPortColumn, 0, survey::texts::kPortHeader);
  StringGrid1->SetCell(kLocationColumn, 0, survey::texts::kLocationHeader);
  StringGrid1->SetCell(kStatusColumn, 0, survey::texts::kStatusHeader);
  // The port column heads the rows: a click there selects the port's row,
  // and whole rows copy as the port's line.
  StringGrid1->SetFixedColumnSelectsRows(true);
  StringGrid1->SetItemRows({});
  StringGrid1->SetOnRowText([this](int row) { return RowText(row); });
  SetOnShortCut([this](FormKey key) {
    if (key == FormKey::kF5) ReadPortsAgain();
  });
  // The signal listens from its making, before this first listing, so a
  // port that comes while it is read is read again.
  table_->Read(survey::Reading::kAtStart);
  StringGrid1->SetOnCellHint([this](int, int row) { return RowHint(row); });
  if (changes) StartWatching(std::move(changes));
}

TForm1::~TForm1() {
  StopWatching();
  // The table goes before the controls its events would reach.
  table_.reset();
  Screen->SetCursor(crDefault);
}

void TForm1::Closed() { table_->Stop(); }

void TForm1::ReadPortsAgain() { table_->Read(survey::Reading::kAsked); }

void TForm1::Told(const survey::TableEvent& event) {
  if (const auto* read = std::get_if<survey::PortsRead>(&event)) {
    ShowListing(*read);
  } else if (const auto* answered = std::get_if<survey::PortAnswered>(&event)) {
    ShowAnswer(answered->port.number, answered->answer);
  } else if (const auto* ended = std::get_if<survey::PassEnded>(&event)) {
    PassOver(*ended);
  }
}

// Every row as the description leaves it: a port that went leaves no trace.
void TForm1::ClearRows() {
  Label1->SetCaption(survey::texts::kUnopenedCountCaption);
  StringGrid1->SetItemRows({});
  for (int row = StringGrid1->FixedRows(); row < StringGrid1->RowCount(); ++row) {
    for (const int col : {kPortColumn, kLocationColumn, kStatusColumn}) {
      StringGrid1->SetCell(col, row, "");
    }
  }
}

void TForm1::ShowListing(const survey::PortsRead& read) {
  const survey::Listing& listing = table_->listing();
  if (read.reading != survey::Reading::kAtStart) ClearRows();
  // A watch reads again on every change: what is still wrong after one is
  // not told again, only what has newly gone wrong.
  const bool tell = read.reading != survey::Reading::kOnChange || read.newTrouble;
  ShowCountHint();
  if (listing.problem && listing.problem->kind == survey::Problem::Kind::kListing) {
    if (tell) {
      const std::string report = ui::OpenFailedReport(listing);
      std::fputs(report.c_str(), stderr);
      std::fflush(stderr);
      ShowMessage(survey::texts::kOpenFailed);
    }
    return;
  }
  // Counts every entry, also those that name no row.
  Label1->SetCaption(std::to_string(listing.count) + survey::texts::kCountSuffix);
  if (listing.problem) {
    // An entry that cannot be read ends the start: the error box says which.
    if (read.reading == survey::Reading::kAtStart)
      throw ERegistryException(listing.problem->detail);
    // Once the window is up, the same box tells it and the window stays, the
    // rows empty as for a map that cannot be read: the user can mend the
    // entry and press F5 again, as after an error in Find.
    if (tell) Application->ShowException(ERegistryException(listing.problem->detail));
    return;
  }
  // The cells show what the tips and tables show: a name's control
  // characters escaped, so that what is seen is what is copied.
  std::vector<int> rows;
  for (const survey::PortRecord& port : listing.ports) {
    StringGrid1->SetCell(kPortColumn, port.number, survey::Printable(port.name));
    StringGrid1->SetCell(kLocationColumn, port.number, survey::Printable(port.location));
    rows.push_back(port.number);
  }
  StringGrid1->SetItemRows(std::move(rows));
  SelectAfterReading(read);
}

void TForm1::SelectAfterReading(const survey::PortsRead& read) {
  const std::vector<survey::PortRecord>& ports = table_->listing().ports;
  if (ports.empty()) return;
  // The window opens on the first port the user has, however far down.
  if (read.reading == survey::Reading::kAtStart) {
    StringGrid1->SelectCell(kLocationColumn, ports.front().number);
    StringGrid1->SetTopRow(ports.front().number);
    return;
  }
  // The port the user plugged: of several, the first row.
  if (!read.came.empty()) {
    StringGrid1->SelectCell(kLocationColumn, read.came.front().number);
    return;
  }
  // The selected port went: the nearest one left takes its place, selected
  // as the user had it, a cell or its row.
  const int selected = StringGrid1->Row();
  const bool selectedWent =
      std::any_of(read.went.begin(), read.went.end(),
                  [selected](const survey::PortRecord& port) { return port.number == selected; });
  if (!selectedWent) return;
  const int nearest = NearestPort(ports, selected)->number;
  if (StringGrid1->RowsSelected()) {
    StringGrid1->SelectRows(nearest, nearest);
  } else {
    StringGrid1->SelectCell(StringGrid1->Col(), nearest);
  }
}

// A port's line as it pastes into a chat or a sheet: its cells, and why it
// is in use when it is.
std::string TForm1::RowText(int row) const {
  const survey::PortRecord* port = table_->listing().Find(row);
  if (port == nullptr) return {};
  std::string text =
      survey::Printable(port->name) + "\t" + survey::Printable(port->location) + "\t";
  const survey::PortTable::Tried* tried = table_->LastTried(row);
  if (tried == nullptr) return text;
  if (tried->answer.free) return text + survey::texts::kFree;
  return text + survey::texts::kInUse + "\t" + survey::ReasonText(tried->answer);
}

void TForm1::StartWatching(std::unique_ptr<survey::ChangeSignal> changes) {
  changes_ = std::move(changes);
  // A watch that may miss a change looks again every second instead; the
  // user is told once, in the terminal that started the window and where
  // the count label tells how the ports are read.
  if (const auto deafness = changes_->Deafness()) {
    const std::string said = deafness->detail + survey::texts::kLookingAgain;
    std::fprintf(stderr, "quillmere: %s\n", said.c_str());
    std::fflush(stderr);
    watchNote_ = said;
    ShowCountHint();
  }
  alive_ = std::make_shared<TForm1*>(this);
  watcher_ = std::thread([this, alive = std::weak_ptr<TForm1*>(alive_)] {
    while (!stopWatching_) {
      const survey::ChangeSignal::Wake wake = changes_->Wait(kWatchSlice);
      if (wake == survey::ChangeSignal::Wake::kInterrupted) return;
      if (wake != survey::ChangeSignal::Wake::kChanged) continue;
      Application->Queue([alive] {
        const std::shared_ptr<TForm1*> form = alive.lock();
        if (form == nullptr) return;
        Application->HandleEvent([&] { (*form)->table_->Read(survey::Reading::kOnChange); });
      });
    }
  });
}

void TForm1::StopWatching() {
  alive_.reset();
  stopWatching_ = true;
  if (watcher_.joinable()) watcher_.join();
}

// The pass runs on the table's thread, which may spend seconds on a port,
// while the window goes on: it paints each answer as it comes, and can be
// moved, scrolled or closed meanwhile. A click during a pass starts nothing.
void TForm1::Button1Click(TObject*) {
  if (!table_->StartFind()) return;
  Screen->SetCursor(crAppStart);
}

void TForm1::ShowAnswer(int row, const survey::PortAnswer& answer) {
  StringGrid1->SetCell(kStatusColumn, row,
                       answer.free ? survey::texts::kFree : survey::texts::kInUse);
}

void TForm1::PassOver(const survey::PassEnded& ended) {
  Screen->SetCursor(crDefault);
  switch (ended.how) {
    case survey::PassEnded::How::kCompleted:
      ShowMessage(survey::texts::kPassCompleted);
      break;
    case survey::PassEnded::How::kFailed:
      // As an error in any handler: the box, and the window goes on.
      Application->HandleEvent([&] { std::rethrow_exception(ended.error); });
      break;
    case survey::PassEnded::How::kStopped:
      break;
  }
}

void TForm1::ShowCountHint() {
  const survey::Listing& listing = table_->listing();
  const std::string next = listing.Listed() ? ui::NextNumberHint(table_->Numbers()) : std::string();
  Label1->SetHint(ui::CountHint(listing, {watchNote_, next}));
}

std::string TForm1::RowHint(int row) {
  const survey::PortRecord* port = table_->listing().Find(row);
  // An empty row stays empty; only its tip tells what holds its number.
  if (port == nullptr) {
    return table_->listing().Listed() ? ui::EmptyRowHint(table_->Numbers(), row) : std::string();
  }
  const survey::PortDetails& details = table_->DetailsOf(*port);
  const survey::PortTable::Tried* tried = table_->LastTried(row);
  if (tried == nullptr) return ui::PortHint(details);
  return ui::PortHint(details, tried->answer, tried->view);
}
