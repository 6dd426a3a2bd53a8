// The main window: the port table, the count label and the Find button.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "survey/availability.h"
#include "survey/device_map.h"
#include "survey/port_details.h"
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
  // Surveys the given map with the given probe; tests hand in fixtures. The
  // ports' details come from `details`, or there are none to show.
  TForm1(TComponent* Owner, std::unique_ptr<survey::DeviceMap> deviceMap,
         std::unique_ptr<survey::PortProbe> probe,
         std::unique_ptr<survey::PortDetailsSource> details = nullptr);

 private:
  std::string RowHint(int row) const;
  const survey::PortDetails& DetailsOfRow(int row) const;

  std::unique_ptr<survey::PortProbe> probe_;
  std::unique_ptr<survey::PortDetailsSource> detailsSource_;
  mutable std::map<int, survey::PortDetails> details_;  // by row, once asked for
  survey::PassResult lastPass_;                         // for the tips, until the next Find
};

extern TForm1* Form1;
