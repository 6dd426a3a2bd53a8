/*
 * Reads a tty's "major:minor" text from sysfs and packs it into a dev_t, giving nothing when the
 * text is missing or malformed.
 */
#include "survey/linux/tty_class.h"

#include <sys/sysmacros.h>

#include <charconv>
#include <string>

#include "survey/linux/small_file.h"

namespace survey::linux_ports {

std::optional<dev_t> TtyDeviceNumber(const std::filesystem::path& ttyClassDir,
                                     std::string_view kernelName) {
  // Longer than any "major:minor".
  constexpr std::size_t kLongestDeviceNumber = 64;
  // Trimming matters: a newline left at the end would stop the minor's parse short of `end` and
  // refuse the number.
  const auto text =
      Trimmed(ReadSmallFile(ttyClassDir / std::string(kernelName) / "dev", kLongestDeviceNumber));
  if (!text) return std::nullopt;
  const auto colon = text->find(':');
  if (colon == std::string::npos) return std::nullopt;
  unsigned major = 0;
  unsigned minor = 0;
  const char* begin = text->data();
  const char* end = begin + text->size();
  const auto majorEnd = std::from_chars(begin, begin + colon, major);
  const auto minorEnd = std::from_chars(begin + colon + 1, end, minor);
  // Both numbers must fill their side of the colon: "188:0" gives 188 and 0, while "188:" and
  // "188:0x" give nothing.
  if (majorEnd.ec != std::errc() || majorEnd.ptr != begin + colon || minorEnd.ec != std::errc() ||
      minorEnd.ptr != end) {
    return std::nullopt;
  }
  return makedev(major, minor);
}

}  // namespace survey::linux_ports
