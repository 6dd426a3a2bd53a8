// The survey's two outlets, bound to the window: the port table is the
// grid's cells, the count goes to the label, notices are message boxes.
#pragma once

#include "survey/port_table.h"
#include "survey/survey_display.h"
#include "vcl/dialogs.h"
#include "vcl/grids.h"
#include "vcl/stdctrls.h"

namespace ui {

class GridPortTable final : public survey::PortTable {
 public:
  explicit GridPortTable(TStringGrid& grid) : grid_(grid) {}
  std::string Cell(int column, int row) const override { return grid_.Cell(column, row); }
  void SetCell(int column, int row, const std::string& text) override {
    grid_.SetCell(column, row, text);
  }

 private:
  TStringGrid& grid_;
};

class WindowSurveyDisplay final : public survey::SurveyDisplay {
 public:
  explicit WindowSurveyDisplay(TLabel& countLabel) : countLabel_(countLabel) {}
  void SetCountCaption(const std::string& caption) override { countLabel_.SetCaption(caption); }
  void ShowNotice(const std::string& text) override { ShowMessage(text); }

 private:
  TLabel& countLabel_;
};

}  // namespace ui
