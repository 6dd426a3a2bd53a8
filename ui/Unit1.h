// The main window: the port table, the count label and the Find button.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "survey/change_signal.h"
#include "survey/listing.h"
#include "survey/port_probe.h"
#include "survey/port_table.h"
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

 protected:
  // The window was closed: a pass still running is stopped at once.
  void Closed() override;

 private:
  void Told(const survey::TableEvent& event);
  void ShowListing(const survey::PortsRead& read);
  void ClearRows();
  void ShowAnswer(int row, const survey::PortAnswer& answer);
  void PassOver(const survey::PassEnded& ended);
  void StartWatching(std::unique_ptr<survey::ChangeSignal> changes);
  void StopWatching();
  std::string RowHint(int row);
  // The count's tip for the listing: what it always tells, how the ports
  // are watched, and, for a listing that was read, the number a new device
  // would get.
  void ShowCountHint();
  std::string RowText(int row) const;
  void SelectAfterReading(const survey::PortsRead& read);

  // The survey the window renders: the listing, what each port's last Find
  // said, the details its tips tell; it runs Find on a thread of its own
  // and tells the window each change through the loop's queue.
  std::unique_ptr<survey::PortTable> table_;

  // The watch waits on a thread of its own and hands each change to the
  // loop's thread, which alone touches the table. What it hands over holds
  // only a weak hold on `alive_`, so a change that arrives after the form has
  // gone finds nobody and does nothing.
  std::unique_ptr<survey::ChangeSignal> changes_;
  // Why the watch may miss a change, for the count's tip; empty while it
  // misses none.
  std::string watchNote_;
  std::atomic<bool> stopWatching_{false};
  std::thread watcher_;
  std::shared_ptr<TForm1*> alive_;
};

extern TForm1* Form1;
