// What sysfs tells about the device behind a tty, read the way serial
// libraries commonly read it: the driver bound to it, and for a port on a
// USB device that device's identity, walking up from the tty's device.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "survey/listing.h"
#include "survey/port_details.h"

namespace survey {

// One listing's: made with it, and gone with it.
class SysfsPortDetails final : public ListingDetails {
 public:
  // Both roots are parameters only so tests can point them at fixture trees;
  // the walk up from a device never leaves the tree two levels above the tty
  // class (/sys for /sys/class/tty).
  SysfsPortDetails(std::filesystem::path ttyClassDir, std::filesystem::path devDir);

  // udev's links in /dev/serial are read at the first call, once for all the
  // ports of the listing: reading them again for each port would make the
  // listing's cost grow with the square of the number of ports.
  PortDetails Of(const PortRecord& port) override;
  // Linux keeps no numbers: only the kernel name each stands for.
  ReservedNumbers Reserved() override;

 private:
  // The links in one directory by the file (device, inode) they lead to,
  // each list sorted.
  using LinkIndex = std::map<std::pair<dev_t, ino_t>, std::vector<std::string>>;
  static const LinkIndex& Links(std::optional<LinkIndex>& index, const std::filesystem::path& dir);

  std::filesystem::path ttyClassDir_;
  std::filesystem::path devDir_;
  std::optional<LinkIndex> byId_;
  std::optional<LinkIndex> byPath_;
};

}  // namespace survey
