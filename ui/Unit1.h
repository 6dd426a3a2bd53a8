// The main window: the port table, the count label and the Find button.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "survey/availability.h"
#include "survey/change_signal.h"
#include "survey/listing.h"
#include "survey/port_probe.h"
#include "vcl/forms.h"
#include "vcl/grids.h"
#include "vcl/stdctrls.h"

class TForm1 : public TForm {
 public:
  // Published to the form description TFORM1, which creates and lays them out.
  TStringGrid* const StringGrid1;
  TLabel* const Label1;
  TButton* const Button1;
  void Button1Click(TObject* Sender);

  // Surveys the system the program runs on, following its changes when the
  // command line asked for that (SetWatchOnStart).
  explicit TForm1(TComponent* Owner);
  // Surveys what `lister` lists with `probe`; tests hand in fixtures. With a
  // `changes` signal the table follows the map: each change reads it again.
  TForm1(TComponent* Owner, std::unique_ptr<survey::Lister> lister,
         std::unique_ptr<survey::PortProbe> probe,
         std::unique_ptr<survey::ChangeSignal> changes = nullptr);
  ~TForm1() override;

  // What F5 does: reads the ports again into the table, as at start-up, and
  // forgets what the last Find said of the old ones.
  void ReadPortsAgain();

  // Whether the form the program creates follows the system's changes; the
  // entry sets it from the command line (--watch) before creating the form.
  static void SetWatchOnStart(bool watch);

 private:
  enum class Reading { kAtStart, kAsked, kOnChange };
  void ReadPorts(Reading reading);
  void ShowListing(Reading reading, const survey::Listing& previous);
  void ClearRows();
  void SelectNewcomer(const survey::Listing& previous);
  void StartWatching(std::unique_ptr<survey::ChangeSignal> changes);
  void StopWatching();
  bool RunPass();
  void ShowAnswer(int row, const survey::PortAnswer& answer);
  std::string RowHint(int row) const;
  const survey::PortDetails& DetailsOf(const survey::PortRecord& port) const;

  std::unique_ptr<survey::Lister> lister_;
  std::unique_ptr<survey::PortProbe> probe_;
  survey::Listing listing_;                             // what the table shows
  mutable std::map<int, survey::PortDetails> details_;  // by number, once asked for
  survey::PassResult lastPass_;                         // for the tips, until the next Find
  bool passRunning_ = false;
  // A reading asked for while a pass runs waits for its end: the pass's
  // answers are of the listing it began with.
  std::optional<Reading> readingAfterPass_;

  // The watch waits on a thread of its own and hands each change to the
  // loop's thread, which alone touches the table. What it hands over holds
  // only a weak hold on `alive_`, so a change that arrives after the form has
  // gone finds nobody and does nothing.
  std::unique_ptr<survey::ChangeSignal> changes_;
  std::atomic<bool> stopWatching_{false};
  std::thread watcher_;
  std::shared_ptr<TForm1*> alive_;
};

extern TForm1* Form1;
