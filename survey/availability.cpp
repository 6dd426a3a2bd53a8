#include "survey/availability.h"

#include "survey/texts.h"

namespace survey {

namespace {

constexpr std::size_t kShortestPortName = 4;  // a prefix and at least one digit

class PassScope {
 public:
  explicit PassScope(PortProbe& probe) : probe_(probe) { probe_.BeginPass(); }
  ~PassScope() { probe_.EndPass(); }
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;

 private:
  PortProbe& probe_;
};

}  // namespace

void CheckAvailability(PortTable& table, PortProbe& probe, SurveyDisplay& display) {
  {
    PassScope pass(probe);
    for (int row = kFirstPortRow; row <= kLastPortRow; ++row) {
      const std::string portName = table.Cell(kPortNameColumn, row);
      if (portName.size() < kShortestPortName) continue;
      const bool free = probe.CanOpenExclusively(portName);
      table.SetCell(kStatusColumn, row, free ? texts::kFree : texts::kInUse);
    }
  }
  display.ShowNotice(texts::kPassCompleted);
}

}  // namespace survey
