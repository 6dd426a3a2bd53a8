#include "survey/linux/port_details.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <system_error>

#include "survey/linux/com_numbering.h"
#include "survey/linux/small_file.h"

namespace survey {

namespace fs = std::filesystem;

namespace {

// Longer than any attribute a USB device has; sysfs hands out one page at most.
constexpr std::size_t kLongestAttribute = 4096;
// Deeper than any real device tree, so a looping fixture cannot hold us.
constexpr int kDeepestWalk = 64;

// An attribute's text without the newline sysfs ends it with; nothing when
// it is missing, unreadable, empty, or not a plain file.
std::optional<std::string> ReadAttribute(const fs::path& file) {
  return linux_ports::Trimmed(linux_ports::ReadSmallFile(file, kLongestAttribute));
}

std::optional<unsigned> ReadHex(const fs::path& file, std::size_t maxDigits) {
  const auto text = ReadAttribute(file);
  if (!text || text->size() > maxDigits) return std::nullopt;
  unsigned value = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, value, 16);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// idVendor and idProduct as the kernel writes them: four hex digits.
std::optional<std::string> ReadUsbId(const fs::path& file) {
  const auto value = ReadHex(file, 4);
  if (!value) return std::nullopt;
  char text[5];
  const auto [end, error] = std::to_chars(text, text + 4, *value, 16);
  const std::string digits(text, end);
  return std::string(4 - digits.size(), '0') + digits;
}

// Whether `dir` lies strictly inside `root`; both canonical.
bool IsInside(const fs::path& dir, const fs::path& root) {
  const auto [rootEnd, dirAt] = std::mismatch(root.begin(), root.end(), dir.begin(), dir.end());
  return rootEnd == root.end() && dirAt != dir.end();
}

// A tty on a USB device sits below one of its interfaces (ttyUSB: in a port
// device of its own; ttyACM: on the interface itself), and the interface
// below the device, which is the first directory up with an idVendor.
std::optional<UsbDetails> UsbDetailsAbove(fs::path dir, const fs::path& root) {
  std::optional<int> interfaceNumber;
  bool interfaceSeen = false;
  for (int depth = 0; depth < kDeepestWalk && IsInside(dir, root); ++depth) {
    if (linux_ports::Exists(dir / "idVendor")) {
      UsbDetails usb;
      usb.vendorId = ReadUsbId(dir / "idVendor");
      usb.productId = ReadUsbId(dir / "idProduct");
      usb.manufacturer = ReadAttribute(dir / "manufacturer");
      usb.product = ReadAttribute(dir / "product");
      usb.serialNumber = ReadAttribute(dir / "serial");
      usb.interfaceNumber = interfaceNumber;
      return usb;
    }
    if (!interfaceSeen && linux_ports::Exists(dir / "bInterfaceNumber")) {
      interfaceSeen = true;
      // Written in hex, "%02x": interface 10 reads "0a".
      if (const auto number = ReadHex(dir / "bInterfaceNumber", 2)) {
        interfaceNumber = static_cast<int>(*number);
      }
    }
    dir = dir.parent_path();
  }
  return std::nullopt;
}

std::string LinkName(const fs::path& link) {
  std::error_code error;
  const fs::path target = fs::read_symlink(link, error);
  return error ? std::string() : target.filename().string();
}

// Since Linux 6.5 the serial core puts devices of its own, a port below a
// controller, both bound to its "serial-base" bus, between a UART's tty and
// the UART; the driver that tells what the port is is the UART's.
std::optional<std::string> DriverOf(fs::path dir, const fs::path& root) {
  for (int depth = 0; depth < kDeepestWalk && IsInside(dir, root); ++depth) {
    if (LinkName(dir / "subsystem") != "serial-base") {
      const std::string driver = LinkName(dir / "driver");
      return driver.empty() ? std::nullopt : std::optional<std::string>(driver);
    }
    dir = dir.parent_path();
  }
  return std::nullopt;
}

// The file a path leads to, as stat() names it; nothing when it leads nowhere.
std::optional<std::pair<dev_t, ino_t>> FileOf(const fs::path& path) {
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return std::nullopt;
  return std::pair(file.st_dev, file.st_ino);
}

}  // namespace

// Compared by device and inode rather than with fs::equivalent, which
// libstdc++ refuses for two character devices, a port's node and a link to it.
const SysfsPortDetails::LinkIndex& SysfsPortDetails::Links(std::optional<LinkIndex>& index,
                                                           const fs::path& dir) {
  if (index) return *index;
  index.emplace();
  std::error_code error;
  fs::directory_iterator it(dir, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    if (const auto file = FileOf(it->path())) (*index)[*file].push_back(it->path().string());
  }
  for (auto& [file, links] : *index) std::sort(links.begin(), links.end());
  return *index;
}

SysfsPortDetails::SysfsPortDetails(fs::path ttyClassDir, fs::path devDir)
    : ttyClassDir_(std::move(ttyClassDir)), devDir_(std::move(devDir)) {}

PortDetails SysfsPortDetails::Of(const PortRecord& port) {
  PortDetails details;
  const fs::path node(port.location);
  const std::string& kernelName = port.systemName;
  if (kernelName.empty()) return details;

  std::error_code error;
  const fs::path device = fs::canonical(ttyClassDir_ / kernelName / "device", error);
  const fs::path root =
      error ? fs::path() : fs::canonical(ttyClassDir_.parent_path().parent_path(), error);
  if (!error) {
    details.driver = DriverOf(device, root);
    details.usb = UsbDetailsAbove(device, root);
  }

  if (const auto file = FileOf(node)) {
    const LinkIndex& byId = Links(byId_, devDir_ / "serial" / "by-id");
    const LinkIndex& byPath = Links(byPath_, devDir_ / "serial" / "by-path");
    if (const auto it = byId.find(*file); it != byId.end()) details.byId = it->second;
    if (const auto it = byPath.find(*file); it != byPath.end()) details.byPath = it->second;
  }
  return details;
}

ReservedNumbers SysfsPortDetails::Reserved() {
  ReservedNumbers numbers;
  numbers.fixedNames = linux_ports::FixedNames();
  return numbers;
}

}  // namespace survey
