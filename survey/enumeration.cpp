#include "survey/enumeration.h"

#include <string>

#include "survey/texts.h"
#include "vcl/classes.h"
#include "vcl/sysutils.h"

namespace survey {

namespace {

constexpr std::size_t kPrefixLength = 3;  // "COM", or whatever the driver chose

// Closes the map on every way out, a read error included.
class OpenedMap {
 public:
  explicit OpenedMap(DeviceMap& map) : map_(map) {}
  ~OpenedMap() { map_.Close(); }
  OpenedMap(const OpenedMap&) = delete;
  OpenedMap& operator=(const OpenedMap&) = delete;

 private:
  DeviceMap& map_;
};

}  // namespace

int PortNumberOf(const std::string& portName) {
  if (portName.size() <= kPrefixLength) return 0;
  const int number = StrToIntDef(std::string_view(portName).substr(kPrefixLength), 0);
  return number >= kFirstPortRow && number <= kLastPortRow ? number : 0;
}

std::optional<int> FillPortTable(PortTable& table, DeviceMap& deviceMap, SurveyDisplay& display) {
  table.SetCell(kPortNameColumn, 0, texts::kPortHeader);
  table.SetCell(kLocationColumn, 0, texts::kLocationHeader);
  table.SetCell(kStatusColumn, 0, texts::kStatusHeader);

  OpenedMap closer(deviceMap);
  if (!deviceMap.Open()) {
    display.ShowNotice(texts::kOpenFailed);
    return std::nullopt;
  }

  TStringList names;
  deviceMap.GetValueNames(names);
  // Counts every entry, also those that name no row.
  display.SetCountCaption(std::to_string(names.Count()) + texts::kCountSuffix);

  for (int i = 0; i < names.Count(); ++i) {
    const std::string& name = names[i];
    const std::string portName = deviceMap.ReadString(name);
    const int row = PortNumberOf(portName);
    if (row == 0) continue;
    // A later entry with the same number replaces both cells.
    table.SetCell(kPortNameColumn, row, portName);
    table.SetCell(kLocationColumn, row, name);
  }
  return names.Count();
}

}  // namespace survey
