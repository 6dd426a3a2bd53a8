#include "ui/Unit1.h"

#include "survey/availability.h"
#include "survey/enumeration.h"
#include "survey/port_table.h"
#include "survey/system_survey.h"
#include "ui/port_hint.h"
#include "ui/survey_bindings.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* Owner)
    : TForm1(Owner, survey::MakeSystemDeviceMap(), survey::MakeSystemPortProbe(),
             survey::MakeSystemDetailsSource()) {}

TForm1::TForm1(TComponent* Owner, std::unique_ptr<survey::DeviceMap> deviceMap,
               std::unique_ptr<survey::PortProbe> probe,
               std::unique_ptr<survey::PortDetailsSource> details)
    : TForm(Owner, "TFORM1", {{"Button1Click", [this](TObject* sender) { Button1Click(sender); }}}),
      StringGrid1(Component<TStringGrid>("StringGrid1")),
      Label1(Component<TLabel>("Label1")),
      Button1(Component<TButton>("Button1")),
      probe_(std::move(probe)),
      detailsSource_(std::move(details)) {
  // The map is needed only to fill the table, once; the table is never re-read.
  ui::GridPortTable table(*StringGrid1);
  ui::WindowSurveyDisplay display(*Label1);
  survey::FillPortTable(table, *deviceMap, display);
  StringGrid1->SetOnCellHint([this](int, int row) { return RowHint(row); });
}

void TForm1::Button1Click(TObject*) {
  ui::GridPortTable table(*StringGrid1);
  ui::WindowSurveyDisplay display(*Label1);
  lastPass_ = survey::CheckAvailability(table, *probe_, display);
}

std::string TForm1::RowHint(int row) const {
  const std::string port = StringGrid1->Cell(survey::kPortNameColumn, row);
  if (row < survey::kFirstPortRow || port.empty()) return {};
  const auto tried = lastPass_.rows.find(row);
  if (tried == lastPass_.rows.end()) return ui::PortHint(DetailsOfRow(row));
  return ui::PortHint(DetailsOfRow(row), tried->second, lastPass_.view);
}

// Read when a row's tip is first asked for, not with the table: reading every
// port's details before the window shows would delay it by as much again as
// filling the table, for tips most ports never show.
const survey::PortDetails& TForm1::DetailsOfRow(int row) const {
  auto known = details_.find(row);
  if (known == details_.end()) {
    known = details_
                .emplace(row, detailsSource_ ? detailsSource_->DetailsOf(
                                                   StringGrid1->Cell(survey::kLocationColumn, row),
                                                   StringGrid1->Cell(survey::kPortNameColumn, row))
                                             : survey::PortDetails())
                .first;
  }
  return known->second;
}
