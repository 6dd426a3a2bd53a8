#include "survey/availability.h"

namespace survey {

namespace {

class PassScope {
 public:
  PassScope(PortProbe& probe, const std::vector<PortRecord>& ports)
      : probe_(probe), view_(probe_.BeginPass(ports)) {}
  ~PassScope() { probe_.EndPass(); }
  const PassView& View() const { return view_; }
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;

 private:
  PortProbe& probe_;
  PassView view_;
};

}  // namespace

PassResult Find(const std::vector<PortRecord>& ports, PortProbe& probe, const AnswerSink& answered,
                const FindOptions& options) {
  PassResult result;
  PassScope pass(probe, ports);
  result.view = pass.View();
  for (const PortRecord& port : ports) {
    if (options.stop != nullptr && options.stop->load()) break;
    PortAnswer answer = probe.Probe(port);
    if (answered) answered(port, answer);
    result.answers.insert_or_assign(port.number, std::move(answer));
  }
  return result;
}

}  // namespace survey
