// One listing of the ports the system has registered: each port a record,
// made once, from which the window and the command line render what they
// show. Nothing about a device outlives the listing it was read for.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "survey/port_details.h"
#include "survey/problem.h"
#include "survey/reserved_numbers.h"

namespace survey {

struct PortRecord {
  int number = 0;        // 1 to 255: the row it takes
  std::string name;      // "COM33": the entry's data
  std::string location;  // "/dev/ttyUSB0", "\Device\Serial0": the entry's name
  // What the system needs to find the device again besides the two above:
  // the tty's name in sysfs on Linux ("ttyUSB0", "ttyS!1"); nothing on
  // Windows, whose device tree knows a port by its name.
  std::string systemName;

  bool operator==(const PortRecord&) const = default;
};

// What the system tells of the ports of one listing. Read when first asked
// for, not with the listing: most ports are never asked about, and reading
// them all would cost as much again as listing them. A new listing reads
// afresh.
class ListingDetails {
 public:
  virtual ~ListingDetails() = default;
  // Never fails: what cannot be read is left out.
  virtual PortDetails Of(const PortRecord& port) = 0;
  // What the system keeps of COM numbers besides the listed ports; a system
  // that keeps none, and tests that give none, have nothing to tell.
  virtual ReservedNumbers Reserved() { return {}; }
};

// For systems, and tests, that have nothing to tell.
class NoListingDetails final : public ListingDetails {
 public:
  PortDetails Of(const PortRecord&) override { return {}; }
};

struct Listing {
  // Why there is no listing: kListing when the map could not be opened (the
  // window says "Open NG!!"), kEntry when an entry's data could not be read
  // (the detail is the message that names it). Nothing when it was read.
  std::optional<Problem> problem = Problem{Problem::Kind::kListing, {}};
  // Every entry of the map, also those that name no row; known unless the
  // map was unavailable.
  int count = 0;
  // In ascending number, one for each number: of two entries with the same
  // number the later one stands.
  std::vector<PortRecord> ports;
  std::shared_ptr<ListingDetails> details = std::make_shared<NoListingDetails>();

  bool Listed() const { return !problem.has_value(); }
  // The port in the row of `number`, or nothing.
  const PortRecord* Find(int number) const;
};

class Lister {
 public:
  virtual ~Lister() = default;
  // Reads the system's ports now. A listing with a problem is an answer,
  // not an exception.
  virtual Listing List() = 0;
};

}  // namespace survey
