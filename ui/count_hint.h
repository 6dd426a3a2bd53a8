// The tip on the count label: what the user can do there and, when the
// label has no count, why. Each piece is a line of its own, so that what
// else the window comes to tell there is one more line, not a new tip.
#pragma once

#include <string>
#include <vector>

#include "survey/listing.h"

namespace ui {

// "Open NG!!: cannot read …" when the map could not be read, else empty.
std::string OpenFailedLine(const survey::Listing& listing);

// The whole tip for the window's current listing, `more` after what it
// always tells, each a line where it is not empty.
std::string CountHint(const survey::Listing& listing, const std::vector<std::string>& more = {});

// What the window says on standard error when the map could not be read:
// the notice names no cause, and whoever started the window from a
// terminal can paste this one.
std::string OpenFailedReport(const survey::Listing& listing);

}  // namespace ui
