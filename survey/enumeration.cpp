#include "survey/enumeration.h"

#include <map>
#include <string>

#include "vcl/classes.h"
#include "vcl/registry_error.h"
#include "vcl/sysutils.h"

namespace survey {

namespace {

constexpr int kPrefixCharacters = 3;  // "COM", or whatever the driver chose
constexpr int kFirstNumber = 1;
constexpr int kLastNumber = 255;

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
  return number >= kFirstNumber && number <= kLastNumber ? number : 0;
}

Listing ListEntries(DeviceMap& deviceMap) {
  Listing listing;
  OpenedMap closer(deviceMap);
  if (!deviceMap.Open()) {
    listing.problem = deviceMap.OpenProblem();
    return listing;
  }

  TStringList names;
  deviceMap.GetValueNames(names);
  listing.count = names.Count();
  std::map<int, PortRecord> byNumber;
  try {
    for (int i = 0; i < names.Count(); ++i) {
      const std::string& name = names[i];
      std::string portName = deviceMap.ReadString(name);
      const int number = PortNumberOf(portName);
      if (number == 0) continue;
      byNumber[number] = {number, std::move(portName), name, {}};
    }
  } catch (const ERegistryException& error) {
    listing.outcome = Listing::Outcome::kUnreadableEntry;
    listing.problem = error.Message();
    return listing;
  }
  listing.outcome = Listing::Outcome::kListed;
  listing.ports.reserve(byNumber.size());
  for (auto& [number, port] : byNumber) listing.ports.push_back(std::move(port));
  return listing;
}

MapLister::MapLister(std::unique_ptr<DeviceMap> deviceMap, DetailsFactory details)
    : deviceMap_(std::move(deviceMap)), details_(std::move(details)) {}

Listing MapLister::List() {
  Listing listing = ListEntries(*deviceMap_);
  if (details_ && listing.Listed()) listing.details = details_();
  return listing;
}

}  // namespace survey
