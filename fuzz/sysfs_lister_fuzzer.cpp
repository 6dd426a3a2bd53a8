// The Linux listing over arbitrary sysfs-like trees: entry names, device
// links present or not, any bytes in a UART's type attribute, or no
// attribute at all. It must list each port once, in its stated order.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "survey/linux/com_numbering.h"
#include "survey/linux/lister.h"
#include "survey/number_text.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

const char* const kPrefixes[] = {"ttyS",   "ttyUSB", "ttyACM", "ttyAMA",
                                 "rfcomm", "ttyGS",  "tty",    "ttymxc"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const testing_support::TempDir root;
  const fs::path tty = root.path() / "tty";
  std::error_code ignored;
  fs::remove_all(tty, ignored);
  fs::create_directories(tty);
  fs::create_directories(root.path() / "device");

  std::size_t pos = 0;
  const auto byte = [&] { return pos < size ? data[pos++] : std::uint8_t{0}; };
  while (pos + 3 <= size && pos < 4096) {
    const std::uint8_t shape = byte();
    std::string name = kPrefixes[shape % std::size(kPrefixes)];
    name += std::to_string(byte());
    if (shape & 0x40) name += static_cast<char>('!' + byte() % 90);  // odd names, '!' included
    if (name.find('/') != std::string::npos) continue;
    const fs::path entry = tty / name;
    fs::create_directories(entry, ignored);
    if (shape & 0x08)
      fs::create_directory_symlink(root.path() / "device", entry / "device", ignored);
    if (shape & 0x10) {
      const std::size_t length = std::min<std::size_t>(byte() % 8, size - pos);
      std::ofstream(entry / "type")
          << std::string(reinterpret_cast<const char*>(data + pos), length);
      pos += length;
    }
  }

  const survey::Listing listing = survey::SysfsLister(tty, "/dev").List();
  // The class directory is there: it must be listed.
  if (!listing.Listed()) std::abort();
  if (listing.count < static_cast<int>(listing.ports.size())) std::abort();
  std::set<std::string> seen;
  int lastNumber = 0;
  for (const survey::PortRecord& port : listing.ports) {
    if (!seen.insert(port.location).second) std::abort();
    if (port.location != "/dev/" + survey::linux_ports::NodeNameOf(port.systemName)) std::abort();
    // What a row would read from it: a port may only ever land in the row of
    // its own number.
    const int row =
        survey::IntegerOr(port.name.size() > 3 ? port.name.substr(3) : std::string(), 0);
    if (row != port.number || row <= lastNumber || row > 255) std::abort();
    lastNumber = row;
  }
  return 0;
}
