// The main window over a fixture device map and a scripted probe.
#pragma once

#include <memory>
#include <set>

#include "memory_device_map.h"
#include "ui/Unit1.h"

namespace gui_testing {

class ScriptedProbe final : public survey::PortProbe {
 public:
  bool CanOpenExclusively(const std::string& port) override {
    if (!failure.empty()) throw Exception(failure);
    return !busy.contains(port);
  }
  std::set<std::string> busy;
  std::string failure;  // when set, probing raises it
};

struct FixtureWindow {
  explicit FixtureWindow(std::vector<testing_support::MapValue> values, bool opens = true) {
    auto probe = std::make_unique<ScriptedProbe>();
    this->probe = probe.get();
    form = std::make_unique<TForm1>(
        Application, std::make_unique<testing_support::MemoryDeviceMap>(std::move(values), opens),
        std::move(probe));
  }
  std::unique_ptr<TForm1> form;
  ScriptedProbe* probe = nullptr;  // owned by the form
};

}  // namespace gui_testing
