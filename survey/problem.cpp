/*
 * Maps each problem kind to a string literal, so callers never free the result.
 */
#include "survey/problem.h"

namespace survey {

const char* KindWord(Problem::Kind kind) {
  switch (kind) {
    case Problem::Kind::kListing:
      return "listing";
    case Problem::Kind::kEntry:
      return "entry";
    case Problem::Kind::kPassFailure:
      return "pass failure";
    case Problem::Kind::kPassGap:
      return "pass gap";
    case Problem::Kind::kDeafWatch:
      return "deaf watch";
  }
  // Only a value outside the enumerators, such as a cast integer, gets here.
  return "unknown";
}

}  // namespace survey
