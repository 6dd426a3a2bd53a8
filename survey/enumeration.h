// How the entries of a map shaped like the registry's device map become a
// listing: Windows's SERIALCOMM key, and the maps tests hold in memory.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "survey/device_map.h"
#include "survey/listing.h"
#include "survey/number_text.h"

namespace survey {

// Every entry is counted, also those that name no row; an entry whose port
// name ends in a number from 1 to 255 (PortNumberOf) becomes the record of
// that number, a later one replacing an earlier. An entry that could not be
// read ends the listing with its message. The map is closed on every way out.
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
