// Where the operating system lists its serial ports. On Windows this is the
// registry's SERIALCOMM key; elsewhere each OS supplies its own source with
// the same contract.
#pragma once

#include <string>

#include "vcl/classes.h"

namespace survey {

class DeviceMap {
 public:
  virtual ~DeviceMap() = default;

  // False when the map cannot be opened; the caller reports that itself.
  virtual bool Open() = 0;
  // Replaces the list's contents with the value names, in a stable order.
  virtual void GetValueNames(TStringList& names) = 0;
  // The value's data as text: empty when it has none; an ERegistryException
  // naming the value when its data cannot be fetched or is not text.
  virtual std::string ReadString(const std::string& valueName) = 0;
  // Safe to call when nothing is open.
  virtual void Close() = 0;
};

}  // namespace survey
