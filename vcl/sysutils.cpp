#include "vcl/sysutils.h"

#include "survey/number_text.h"

// The survey reads port numbers by this syntax too, and owns it: one parser.
int StrToIntDef(std::string_view text, int fallback) { return survey::IntegerOr(text, fallback); }
