/*
 * Keeps what it is told to show, for a test to read back: the caption's last text only, but every
 * notice in order.
 */
#pragma once

#include <string>
#include <vector>

#include "survey/survey_display.h"

namespace testing_support {

class RecordingDisplay final : public survey::SurveyDisplay {
 public:
  void SetCountCaption(const std::string& text) override { caption = text; }
  void ShowNotice(const std::string& text) override { notices.push_back(text); }

  std::string caption = "--------------";
  std::vector<std::string> notices;
};

}  // namespace testing_support
