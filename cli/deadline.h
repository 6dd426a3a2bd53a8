// When a wait given --timeout ends: nothing when it was not given.
#pragma once

#include <chrono>
#include <optional>

#include "cli/options.h"

namespace cli {

inline std::optional<std::chrono::steady_clock::time_point> TimeoutDeadline(
    const Options& options) {
  using Clock = std::chrono::steady_clock;
  if (!options.timeoutSeconds) return std::nullopt;
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(*options.timeoutSeconds));
}

}  // namespace cli
