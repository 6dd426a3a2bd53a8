// A device map held in memory, for tests: entries in a given order, each with
// text data or one of the two read errors.
#pragma once

#include <string>
#include <vector>

#include "survey/device_map.h"
#include "vcl/registry_error.h"

namespace testing_support {

enum class ValueKind { kText, kUnfetchable, kNotText };

struct MapValue {
  std::string name;
  std::string data;
  ValueKind kind = ValueKind::kText;
};

class MemoryDeviceMap final : public survey::DeviceMap {
 public:
  explicit MemoryDeviceMap(std::vector<MapValue> values, bool opens = true)
      : values_(std::move(values)), opens_(opens) {}

  bool Open() override {
    // Counts attempts, not successes: a map built with opens = false still adds one here, and
    // isOpen ends up false.
    ++opens;
    isOpen = opens_;
    return opens_;
  }
  std::string OpenProblem() const override { return "the memory map: it will not open"; }
  void GetValueNames(TStringList& names) override {
    names.Clear();
    for (const MapValue& value : values_) names.Add(value.name);
  }
  std::string ReadString(const std::string& name) override {
    // The first entry of a name answers: GetValueNames lists a duplicate twice, yet its later data
    // or error is never reached.
    for (const MapValue& value : values_) {
      if (value.name != name) continue;
      switch (value.kind) {
        case ValueKind::kText:
          // Text ends at its first NUL, so COM3, a NUL and x read as COM3; with none, find gives
          // npos and substr keeps it all.
          return value.data.substr(0, value.data.find('\0'));
        case ValueKind::kUnfetchable:
          throw ERegistryException::FailedToGetData(name);
        case ValueKind::kNotText:
          throw ERegistryException::InvalidDataType(name);
      }
    }
    // A name the map lacks reads as empty text, not as an error.
    return {};
  }
  void Close() override { isOpen = false; }

  int opens = 0;
  bool isOpen = false;

 private:
  std::vector<MapValue> values_;
  bool opens_;
};

}  // namespace testing_support
