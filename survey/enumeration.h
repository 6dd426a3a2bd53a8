// How the entries of a map shaped like the registry's device map become a
// listing: Windows's SERIALCOMM key, and the maps tests hold in memory.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "survey/device_map.h"
#include "survey/listing.h"

namespace survey {

// The port number a port name carries from its fourth character (code point)
// on, its first three (the prefix, "COM") not looked at; or 0
// when it carries none that a row can hold.
int PortNumberOf(const std::string& portName);

// Every entry is counted, also those that name no row; an entry whose port
// name ends in a number from 1 to 255 becomes the record of that number, a
// later one replacing an earlier. A read error ends the listing with the
// error's message. The map is closed on every way out.
Listing ListEntries(DeviceMap& deviceMap);

class MapLister final : public Lister {
 public:
  // Each listing gets the details `details` makes for it, or none.
  using DetailsFactory = std::function<std::shared_ptr<ListingDetails>()>;

  explicit MapLister(std::unique_ptr<DeviceMap> deviceMap, DetailsFactory details = {});

  Listing List() override;

 private:
  std::unique_ptr<DeviceMap> deviceMap_;
  DetailsFactory details_;
};

}  // namespace survey
