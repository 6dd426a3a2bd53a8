#include "survey/enumeration.h"

#include <algorithm>
#include <map>
#include <string>

#include "survey/utf8.h"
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

}  // namespace

int PortNumberOf(const std::string& portName) {
  std::string_view rest(portName);
  for (int skipped = 0; skipped < kPrefixCharacters; ++skipped) {
    if (rest.empty()) return 0;
    // The data was read wide and kept as UTF-8, so a character is a code
    // point; a byte that starts no well-formed one counts as one of its own.
    rest.remove_prefix(std::max<std::size_t>(FirstCharacter(rest).length, 1));
  }
  if (rest.empty()) return 0;
  const int number = StrToIntDef(rest, 0);
  return number >= kFirstNumber && number <= kLastNumber ? number : 0;
}

Listing ListEntries(DeviceMap& deviceMap) {
  Listing listing;
  OpenedMap closer(deviceMap);
  if (!deviceMap.Open()) {
    listing.problem = {Problem::Kind::kListing, deviceMap.OpenProblem()};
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
    listing.problem = {Problem::Kind::kEntry, error.Message()};
    return listing;
  }
  listing.problem.reset();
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
