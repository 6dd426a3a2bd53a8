// A device map held in memory, for tests: entries in a given order, each with
// text data or one of the two read errors.
#pragma once

#include <string>
#include <vector>

#include "survey/device_map.h"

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
    ++opens;
    isOpen = opens_;
    return opens_;
  }
  std::string OpenProblem() const override { return "the memory map: it will not open"; }
  // Names are UTF-8 here to begin with: none is held otherwise.
  std::vector<survey::DeviceMapEntry> Entries() override {
    std::vector<survey::DeviceMapEntry> entries;
    for (const MapValue& value : values_) {
      survey::DeviceMapEntry entry{{}, value.name, {}, survey::DeviceMapEntry::Read::kText};
      switch (value.kind) {
        case ValueKind::kText:
          entry.data = value.data.substr(0, value.data.find('\0'));
          break;
        case ValueKind::kUnfetchable:
          entry.read = survey::DeviceMapEntry::Read::kUnfetchable;
          break;
        case ValueKind::kNotText:
          entry.read = survey::DeviceMapEntry::Read::kNotText;
          break;
      }
      entries.push_back(std::move(entry));
    }
    return entries;
  }
  void Close() override { isOpen = false; }

  int opens = 0;
  bool isOpen = false;

 private:
  std::vector<MapValue> values_;
  bool opens_;
};

}  // namespace testing_support
