// The main window: the port table, the count label and the Find button.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "survey/availability.h"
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

  // Surveys the system the program runs on.
  explicit TForm1(TComponent* Owner);
  // Surveys what `lister` lists with `probe`; tests hand in fixtures.
  TForm1(TComponent* Owner, std::unique_ptr<survey::Lister> lister,
         std::unique_ptr<survey::PortProbe> probe);

 private:
  void ShowListing();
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
};

extern TForm1* Form1;
