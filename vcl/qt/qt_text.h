#pragma once

#include <QString>
#include <string>

namespace vcl::qt {

// The program's texts are 8-bit strings in the system's code page, which on
// Linux is UTF-8.
inline QString ToQString(const std::string& text) { return QString::fromUtf8(text); }

}  // namespace vcl::qt
