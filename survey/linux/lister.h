// The serial ports the kernel has registered, read from sysfs: each a record
// whose location is its device node and whose name is its COM name.
#pragma once

#include <filesystem>

#include "survey/listing.h"

namespace survey {

class SysfsLister final : public Lister {
 public:
  // Both roots are parameters only so tests can point them at fixture trees.
  SysfsLister(std::filesystem::path ttyClassDir, std::filesystem::path devDir);

  Listing List() override;

 private:
  std::filesystem::path ttyClassDir_;
  std::filesystem::path devDir_;
};

}  // namespace survey
