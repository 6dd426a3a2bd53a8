/*
 * Binary search by port number; it relies on ports standing in ascending order.
 */
#include "survey/listing.h"

#include <algorithm>

namespace survey {

const PortRecord* Listing::Find(int number) const {
  const auto it =
      std::lower_bound(ports.begin(), ports.end(), number,
                       [](const PortRecord& port, int wanted) { return port.number < wanted; });
  // With ports 3 and 7, asking for 5 lands on 7, so nothing is returned.
  return it != ports.end() && it->number == number ? &*it : nullptr;
}

}  // namespace survey
