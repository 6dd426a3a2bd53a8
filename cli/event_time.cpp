#include "cli/event_time.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace cli {

namespace {

// The local time's offset from UTC, in minutes east, from the two readings
// of the same moment: strftime's %z is not an offset on every system.
long OffsetMinutes(const std::tm& local, const std::tm& utc) {
  long days = local.tm_yday - utc.tm_yday;
  // Across a year's end the day of the year wraps; the offset is under a day.
  if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
  return (days * 24 + (local.tm_hour - utc.tm_hour)) * 60 + (local.tm_min - utc.tm_min);
}

}  // namespace

EventTime LocalTime(std::time_t when) {
  // Copied at once: both share one buffer, and a watch prints on one thread.
  const std::tm* localNow = std::localtime(&when);
  if (localNow == nullptr) return {"--:--:--", "1970-01-01T00:00:00Z"};
  const std::tm local = *localNow;
  const std::tm* utcNow = std::gmtime(&when);
  const long offset = utcNow != nullptr ? OffsetMinutes(local, *utcNow) : 0;

  std::array<char, 32> clock{}, date{};
  std::strftime(clock.data(), clock.size(), "%H:%M:%S", &local);
  std::strftime(date.data(), date.size(), "%Y-%m-%dT%H:%M:%S", &local);
  // Under a day, however the readings disagree.
  const int minutes = static_cast<int>(std::labs(offset) % (24 * 60));
  std::array<char, 16> zone{};
  std::snprintf(zone.data(), zone.size(), "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return {clock.data(), std::string(date.data()) + zone.data()};
}

}  // namespace cli
