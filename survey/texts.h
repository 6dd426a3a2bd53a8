// Every text the survey writes. Users, scripts and tests match them exactly,
// spelling included, so they live in one place.
#pragma once

namespace survey::texts {

inline constexpr const char* kPortHeader = "COM Port";
inline constexpr const char* kLocationHeader = "Physical Location";
inline constexpr const char* kStatusHeader = "In Use";
inline constexpr const char* kCountSuffix = " COM Ports";
inline constexpr const char* kUnopenedCountCaption = "--------------";
inline constexpr const char* kOpenFailed = "Open NG!!";
inline constexpr const char* kPassCompleted = "Completed!!";
inline constexpr const char* kFree = "is free";
inline constexpr const char* kInUse = "in used";
// After why a watch may not hear a change: what it does instead.
inline constexpr const char* kLookingAgain = "; looking again every second";

}  // namespace survey::texts
