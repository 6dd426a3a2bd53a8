// The enumeration over an arbitrary device map: any names, any data (with or
// without NULs, any length), either read error anywhere, or a map that will
// not open. Checks what must hold whatever the map says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "memory_device_map.h"
#include "survey/enumeration.h"

namespace {

// Reads length-prefixed fields from the input; runs dry as empty strings.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return pos_ >= size_; }
  std::uint8_t Byte() { return AtEnd() ? 0 : data_[pos_++]; }
  std::string Field() {
    const std::size_t length = std::min<std::size_t>(Byte(), size_ - std::min(pos_, size_));
    std::string field(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += length;
    return field;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using testing_support::ValueKind;
  Reader reader(data, size);
  const bool opens = reader.Byte() != 0xFF;
  std::vector<testing_support::MapValue> values;
  while (!reader.AtEnd() && values.size() < 512) {
    const std::uint8_t kind = reader.Byte();
    testing_support::MapValue value{reader.Field(), reader.Field(), ValueKind::kText};
    if (kind == 0xFE) value.kind = ValueKind::kNotText;
    if (kind == 0xFD) value.kind = ValueKind::kUnfetchable;
    values.push_back(std::move(value));
  }

  testing_support::MemoryDeviceMap map(values, opens);
  const survey::Listing listing = survey::ListEntries(map);

  if (map.isOpen) std::abort();  // closed on every way out
  if (!opens && !(listing.problem && listing.problem->kind == survey::Problem::Kind::kListing)) {
    std::abort();
  }
  if (opens && listing.count != static_cast<int>(values.size())) std::abort();
  if (!listing.Listed() && !listing.ports.empty()) std::abort();
  int last = 0;
  for (const survey::PortRecord& port : listing.ports) {
    // A port lands only in the row of its own number, once, in order.
    if (port.number <= last || port.number > 255) std::abort();
    if (survey::PortNumberOf(port.name) != port.number) std::abort();
    last = port.number;
  }
  return 0;
}
