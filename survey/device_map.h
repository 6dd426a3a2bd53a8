// A map shaped like the registry's device map: Windows's SERIALCOMM key, and
// the maps tests hold in memory. Its entries become a listing by the rules
// in enumeration.h.
#pragma once

#include <string>

#include "vcl/classes.h"

namespace survey {

class DeviceMap {
 public:
  virtual ~DeviceMap() = default;

  // False when the map cannot be opened.
  virtual bool Open() = 0;
  // After a failed Open: what could not be opened and the system's reason,
  // for people; empty when the map cannot tell.
  virtual std::string OpenProblem() const { return {}; }
  // Replaces the list's contents with the value names, in a stable order.
  virtual void GetValueNames(TStringList& names) = 0;
  // The value's data as text: empty when it has none; an ERegistryException
  // naming the value when its data cannot be fetched or is not text.
  virtual std::string ReadString(const std::string& valueName) = 0;
  // Safe to call when nothing is open.
  virtual void Close() = 0;
};

}  // namespace survey
