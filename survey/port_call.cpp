/*
 * Turns a plain function into a port call whose Open does all the work and whose Answer only hands
 * over the result.
 */
#include <optional>
#include <utility>

#include "survey/port_probe.h"

namespace survey {

namespace {

class OneStep final : public PortCall {
 public:
  explicit OneStep(std::function<PortAnswer()> probe) : probe_(std::move(probe)) {}
  void Open(std::stop_token) override { answer_ = probe_(); }
  // Throws std::bad_optional_access unless Open has stored an answer; moves it out, so ask once.
  PortAnswer Answer() override { return std::move(answer_).value(); }

 private:
  std::function<PortAnswer()> probe_;
  std::optional<PortAnswer> answer_;
};

}  // namespace

ProbeCall OneStepCall(std::function<PortAnswer()> probe) {
  return std::make_shared<OneStep>(std::move(probe));
}

PortAnswer RunCall(PortCall& call) {
  call.Open({});
  return call.Answer();
}

}  // namespace survey
