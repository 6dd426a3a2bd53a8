#include "survey/availability.h"

#include "survey/texts.h"

namespace survey {

namespace {

constexpr std::size_t kShortestPortName = 4;  // a prefix and at least one digit

class PassScope {
 public:
  explicit PassScope(PortProbe& probe) : probe_(probe), view_(probe_.BeginPass()) {}
  ~PassScope() { probe_.EndPass(); }
  const PassView& View() const { return view_; }
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;

 private:
  PortProbe& probe_;
  PassView view_;
};

}  // namespace

PassResult CheckAvailability(PortTable& table, PortProbe& probe, SurveyDisplay& display) {
  PassResult result;
  {
    PassScope pass(probe);
    result.view = pass.View();
    for (int row = kFirstPortRow; row <= kLastPortRow; ++row) {
      const std::string portName = table.Cell(kPortNameColumn, row);
      if (portName.size() < kShortestPortName) continue;
      PortAnswer answer = probe.Probe(portName);
      table.SetCell(kStatusColumn, row, answer.free ? texts::kFree : texts::kInUse);
      result.rows.emplace(row, std::move(answer));
    }
  }
  display.ShowNotice(texts::kPassCompleted);
  return result;
}

}  // namespace survey
