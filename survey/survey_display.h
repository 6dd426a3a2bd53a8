// How the survey talks back to whoever shows it: the count label's caption
// and the modal notices.
#pragma once

#include <string>

namespace survey {

class SurveyDisplay {
 public:
  virtual ~SurveyDisplay() = default;
  virtual void SetCountCaption(const std::string& caption) = 0;
  // Returns once the user has acknowledged the notice.
  virtual void ShowNotice(const std::string& text) = 0;
};

}  // namespace survey
