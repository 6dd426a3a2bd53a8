// When a watch saw what it tells: the local time, as its lines carry it.
#pragma once

#include <ctime>
#include <string>

namespace cli {

struct EventTime {
  std::string clock;    // "14:03:27", at the start of a table's line
  std::string rfc3339;  // "2027-01-04T14:03:27+01:00", JSON's "time"
};

// `when` in the local time zone, with its offset from UTC.
EventTime LocalTime(std::time_t when);
inline EventTime TimeNow() { return LocalTime(std::time(nullptr)); }

}  // namespace cli
