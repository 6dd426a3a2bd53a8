/*
 * Turns the entries of a device map into a listing with one record per port number, in ascending
 * order. MapLister does this for the map it owns and adds details when the listing succeeded.
 */
#include "survey/enumeration.h"

#include <map>
#include <string>

namespace survey {

namespace {

// Closes the map on every way out.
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

Listing ListEntries(DeviceMap& deviceMap) {
  Listing listing;
  // Set up before Open, so Close runs after a failed Open too; DeviceMap requires Close to allow
  // that.
  OpenedMap closer(deviceMap);
  if (!deviceMap.Open()) {
    listing.problem = {Problem::Kind::kListing, deviceMap.OpenProblem()};
    return listing;
  }

  std::vector<DeviceMapEntry> entries = deviceMap.Entries();
  listing.count = static_cast<int>(entries.size());
  std::map<int, PortRecord> byNumber;
  for (DeviceMapEntry& entry : entries) {
    if (entry.read != DeviceMapEntry::Read::kText) {
      // Records gathered so far are dropped with byNumber, but count already covers all the
      // entries.
      listing.problem = {Problem::Kind::kEntry, ReadProblem(entry)};
      return listing;
    }
    const int number = PortNumberOf(entry.data);
    if (number == 0) continue;
    // The number was read from entry.data above, before the text is moved out. Assigning by key
    // lets a later entry replace an earlier one.
    byNumber[number] = {number, std::move(entry.data), std::move(entry.name), {}};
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
