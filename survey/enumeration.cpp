#include "survey/enumeration.h"

#include <string>

#include "survey/texts.h"
#include "vcl/classes.h"
#include "vcl/sysutils.h"

namespace survey {

namespace {

constexpr int kPrefixCharacters = 3;  // "COM", or whatever the driver chose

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

// The bytes the character at the start of `text` takes. The data was read
// wide and kept as UTF-8, so a character is a code point; a byte that starts
// no well-formed sequence counts as a character of its own.
std::size_t CharacterLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 1;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 1;
  }
  if (text.size() < length) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if (byte(i) < (i == 1 ? low : 0x80) || byte(i) > (i == 1 ? high : 0xBF)) return 1;
  }
  return length;
}

}  // namespace

int PortNumberOf(const std::string& portName) {
  std::string_view rest(portName);
  for (int skipped = 0; skipped < kPrefixCharacters; ++skipped) {
    if (rest.empty()) return 0;
    rest.remove_prefix(CharacterLength(rest));
  }
  if (rest.empty()) return 0;
  const int number = StrToIntDef(rest, 0);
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
