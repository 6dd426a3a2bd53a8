// A probe for reports that must open no port: one that is asked to fails
// the test, naming the port.
#pragma once

#include <gtest/gtest.h>

#include "survey/port_probe.h"

namespace testing_support {

class NeverProbed final : public survey::PortProbe {
 public:
  survey::PortAnswer Probe(const survey::PortRecord& port) override {
    ADD_FAILURE() << port.name << " was probed";
    return {};
  }
};

}  // namespace testing_support
