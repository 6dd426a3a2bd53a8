// A map shaped like the registry's device map: Windows's SERIALCOMM key, and
// the maps tests hold in memory. Its entries become a listing by the rules
// in enumeration.h.
#pragma once

#include <string>
#include <vector>

namespace survey {

// One value of the map, read: its name and its data as text, or why its
// data could not be read as text.
struct DeviceMapEntry {
  enum class Read {
    kText,         // data holds the text
    kUnfetchable,  // the data could not be fetched
    kNotText,      // the data is not text
  };

  // The name as the map holds it: on Windows its UTF-16 units, NULs and
  // lone surrogates kept, which is how the value is read again; empty for a
  // map whose names are UTF-8 to begin with.
  std::u16string heldName;
  // The name as people and reports see it: UTF-8, a lone surrogate shown as
  // U+FFFD, a NUL kept where the name holds one.
  std::string name;
  // The text up to its first NUL; empty when the value holds none.
  std::string data;
  Read read = Read::kText;

  bool operator==(const DeviceMapEntry&) const = default;
};

// Why an entry could not be read, in the two fixed forms users and scripts
// see verbatim ("Invalid data type for '\Device\Odd'"); empty when it was.
// Built here and nowhere else.
inline std::string ReadProblem(const DeviceMapEntry& entry) {
  switch (entry.read) {
    case DeviceMapEntry::Read::kUnfetchable:
      return "Failed to get data for '" + entry.name + "'";
    case DeviceMapEntry::Read::kNotText:
      return "Invalid data type for '" + entry.name + "'";
    case DeviceMapEntry::Read::kText:
      break;
  }
  return {};
}

class DeviceMap {
 public:
  virtual ~DeviceMap() = default;

  // False when the map cannot be opened.
  virtual bool Open() = 0;
  // After a failed Open: what could not be opened and the system's reason,
  // for people; empty when the map cannot tell.
  virtual std::string OpenProblem() const { return {}; }
  // Every entry of the open map, in a stable order (the registry's own),
  // each read; an entry that could not be read is kept, with why.
  virtual std::vector<DeviceMapEntry> Entries() = 0;
  // Safe to call when nothing is open.
  virtual void Close() = 0;
};

}  // namespace survey
