#include <QChar>

#include "vcl/letter_case.h"

namespace vcl {

// Qt's tables, not the C library's: those follow the process's locale, and in
// the "C" locale a program starts in they know only ASCII.
char32_t LowerCase(char32_t character) { return QChar::toLower(character); }

}  // namespace vcl
