/*
 * Builds the count label's tip and the standard error report from a listing. OpenFailed decides
 * whether the map counts as unread, and Cause words the reason that both texts share. Lines joins
 * the pieces and drops empty ones, so the tip of a listing that was read starts with the F5 line
 * instead of a blank one.
 */
#include "ui/count_hint.h"

#include "survey/printable.h"
#include "survey/texts.h"

namespace ui {

namespace {

constexpr const char* kReadAgainLine = "F5 reads the ports again";
constexpr const char* kNextPortLine = "Ctrl+Down and Ctrl+Up go to the next and the previous port";

bool OpenFailed(const survey::Listing& listing) {
  return listing.problem && listing.problem->kind == survey::Problem::Kind::kListing;
}

// The map's own words may hold anything; a newline would forge a line.
std::string Cause(const survey::Listing& listing) {
  // Needs a listing that has a problem: both callers return early when OpenFailed is false.
  const std::string& detail = listing.problem->detail;
  if (detail.empty()) return "the device map could not be read";
  return "cannot read " + survey::Printable(detail);
}

std::string Lines(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces) {
    if (piece.empty()) continue;
    if (!text.empty()) text += "\n";
    text += piece;
  }
  return text;
}

}  // namespace

std::string OpenFailedLine(const survey::Listing& listing) {
  if (!OpenFailed(listing)) return {};
  return std::string(survey::texts::kOpenFailed) + ": " + Cause(listing);
}

std::string CountHint(const survey::Listing& listing, const std::vector<std::string>& more) {
  std::vector<std::string> lines = {OpenFailedLine(listing), kReadAgainLine, kNextPortLine};
  lines.insert(lines.end(), more.begin(), more.end());
  return Lines(lines);
}

std::string OpenFailedReport(const survey::Listing& listing) {
  if (!OpenFailed(listing)) return {};
  return "quillmere: " + Cause(listing) + "\n";
}

}  // namespace ui
