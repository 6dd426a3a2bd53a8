// The UTF-16 conversions of every Windows edge, which the survey owns: one
// conversion for the window and the survey alike. Windows only.
#pragma once

#include "survey/windows/wide_text.h"

namespace vcl {

using survey::Utf8FromWide;
using survey::WideFromUtf8;

}  // namespace vcl
