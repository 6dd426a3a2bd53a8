#include "survey/linux/lister.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "survey/linux/com_numbering.h"
#include "survey/linux/directory.h"
#include "survey/linux/port_details.h"
#include "survey/linux/small_file.h"

namespace survey {

namespace fs = std::filesystem;

namespace {

// Longer than any attribute the listing reads: a type number.
constexpr std::size_t kLongestAttribute = 64;

// An attribute of the tty entry `name` in the open class directory: each
// look is relative to it, so the kernel walks only the entry's own link.
std::optional<std::string> AttributeOf(int classFd, const std::string& name,
                                       const char* attribute) {
  const std::string path = name + "/" + attribute;
  return linux_ports::Trimmed(
      linux_ports::ReadSmallFileAt(classFd, path.c_str(), kLongestAttribute));
}

bool HasAt(int classFd, const std::string& name, const char* attribute) {
  const std::string path = name + "/" + attribute;
  return linux_ports::ExistsAt(classFd, path.c_str());
}

// The kernel keeps a ttyS slot for every legacy UART it might have and marks
// the ones with no hardware behind them as type 0. An unreadable type is not
// taken as proof of absence. Kernels before the type attribute leave the
// slots on the bare serial8250 platform device, where no UART found by PNP,
// ACPI, PCI or a device tree ever sits.
bool IsPhantomUart(int classFd, const std::string& kernelName) {
  if (!kernelName.starts_with("ttyS")) return false;
  if (!HasAt(classFd, kernelName, "type")) {
    const std::string path = kernelName + "/device";
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(classFd, path.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return false;
    return fs::path(std::string(target, static_cast<std::size_t>(length))).filename() ==
           "serial8250";
  }
  return AttributeOf(classFd, kernelName, "type") == "0";
}

// What could not be read, and the system's reason.
std::string Trouble(const fs::path& what, int error) {
  return what.string() + ": " + std::strerror(error);
}

}  // namespace

SysfsLister::SysfsLister(fs::path ttyClassDir, fs::path devDir)
    : ttyClassDir_(std::move(ttyClassDir)), devDir_(std::move(devDir)) {}

Listing SysfsLister::List() {
  Listing listing;
  const auto classDir = linux_ports::Directory::OpenAt(AT_FDCWD, ttyClassDir_.c_str());
  if (!classDir.IsOpen()) {
    listing.problem = {Problem::Kind::kListing, Trouble(ttyClassDir_, errno)};
    return listing;
  }

  std::vector<std::string> kernelNames;
  const int failed = classDir.ForEach([&](std::string_view entry) {
    std::string kernelName(entry);
    // Virtual terminals, ptys and the like have no device behind them.
    if (HasAt(classDir.Fd(), kernelName, "device") && !IsPhantomUart(classDir.Fd(), kernelName)) {
      kernelNames.push_back(std::move(kernelName));
    }
    return true;
  });
  if (failed != 0) {
    listing.problem = {Problem::Kind::kListing, Trouble(ttyClassDir_, failed)};
    return listing;
  }

  // Every port is counted; those the numbering leaves without a number are
  // not listed.
  const std::vector<int> numbers = linux_ports::NumberPorts(kernelNames);
  listing.problem.reset();
  listing.count = static_cast<int>(kernelNames.size());
  for (std::size_t i = 0; i < kernelNames.size(); ++i) {
    if (numbers[i] == 0) continue;
    listing.ports.push_back({numbers[i], linux_ports::PortNameOf(kernelNames[i], numbers[i]),
                             (devDir_ / linux_ports::NodeNameOf(kernelNames[i])).string(),
                             std::move(kernelNames[i])});
  }
  std::sort(listing.ports.begin(), listing.ports.end(),
            [](const PortRecord& a, const PortRecord& b) { return a.number < b.number; });
  listing.details = std::make_shared<SysfsPortDetails>(ttyClassDir_, devDir_);
  return listing;
}

}  // namespace survey
