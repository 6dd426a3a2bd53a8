// The Linux device map over arbitrary sysfs-like trees: entry names, device
// links present or not, any bytes in a UART's type attribute, or no
// attribute at all. The map must list each port once, in its stated order.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "survey/com_numbering_linux.h"
#include "survey/device_map_linux.h"
#include "temp_dir.h"
#include "vcl/sysutils.h"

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

  survey::SysfsDeviceMap map(tty, "/dev");
  if (!map.Open()) std::abort();  // the class directory is there: it must open
  TStringList names;
  map.GetValueNames(names);
  std::set<std::string> seen;
  int lastNumber = 0;
  bool unnumberedSeen = false;
  for (int i = 0; i < names.Count(); ++i) {
    if (!seen.insert(names[i]).second) std::abort();
    const std::string port = map.ReadString(names[i]);
    // What the table will read from it: a port may only ever land in the
    // row of its own number, and a port without one in none.
    const int row = StrToIntDef(port.size() > 3 ? port.substr(3) : std::string(), 0);
    const auto* listed = map.Directory()->FindByNode(names[i]);
    if (listed == nullptr || listed->portName != port) std::abort();
    if (listed->comNumber != 0) {
      if (row != listed->comNumber || unnumberedSeen || row <= lastNumber) std::abort();
      lastNumber = row;
    } else {
      if (row >= 1 && row <= 255) std::abort();
      unnumberedSeen = true;
    }
  }
  map.Close();
  return 0;
}
