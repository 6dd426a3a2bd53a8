// Listings of a map held in memory, for tests: the map's entries by the
// device map's rules, with details the test holds.
#pragma once

#include <memory>

#include "survey/enumeration.h"
#include "survey/listing.h"

namespace testing_support {

class MemoryLister final : public survey::Lister {
 public:
  // Both are the test's, and must outlive the lister; without details the
  // ports tell nothing.
  explicit MemoryLister(survey::DeviceMap& map, survey::ListingDetails* details = nullptr)
      : map_(map), details_(details) {}

  survey::Listing List() override {
    ++listings;
    survey::Listing listing = survey::ListEntries(map_);
    // Not owned: the test keeps it, to look at what was asked of it.
    if (details_ != nullptr)
      listing.details = std::shared_ptr<survey::ListingDetails>(std::shared_ptr<void>(), details_);
    return listing;
  }

  int listings = 0;

 private:
  survey::DeviceMap& map_;
  survey::ListingDetails* details_;
};

}  // namespace testing_support
