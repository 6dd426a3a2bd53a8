#include "ui/Unit1.h"

#include "survey/availability.h"
#include "survey/enumeration.h"
#include "survey/system_survey.h"
#include "ui/survey_bindings.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* Owner)
    : TForm1(Owner, survey::MakeSystemDeviceMap(), survey::MakeSystemPortProbe()) {}

TForm1::TForm1(TComponent* Owner, std::unique_ptr<survey::DeviceMap> deviceMap,
               std::unique_ptr<survey::PortProbe> probe)
    : TForm(Owner, "TFORM1", {{"Button1Click", [this](TObject* sender) { Button1Click(sender); }}}),
      StringGrid1(Component<TStringGrid>("StringGrid1")),
      Label1(Component<TLabel>("Label1")),
      Button1(Component<TButton>("Button1")),
      probe_(std::move(probe)) {
  // The map is needed only to fill the table, once; the table is never re-read.
  ui::GridPortTable table(*StringGrid1);
  ui::WindowSurveyDisplay display(*Label1);
  survey::FillPortTable(table, *deviceMap, display);
}

void TForm1::Button1Click(TObject*) {
  ui::GridPortTable table(*StringGrid1);
  ui::WindowSurveyDisplay display(*Label1);
  survey::CheckAvailability(table, *probe_, display);
}
