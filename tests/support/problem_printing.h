// Problems as a failing test shows them.
#pragma once

#include <ostream>

#include "survey/problem.h"

namespace survey {

inline void PrintTo(const Problem& problem, std::ostream* out) {
  *out << KindWord(problem.kind) << ": \"" << problem.detail << '"';
}

}  // namespace survey
