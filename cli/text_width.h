// How wide text is on a terminal, for lining up the table's columns: a name
// or a product string may be in any script, and its bytes are not its width.
#pragma once

#include <cstddef>
#include <string_view>

namespace cli {

// The cells a terminal gives `utf8`: two for each East Asian wide or
// fullwidth character, none for a combining mark, a format character (a
// zero-width space or joiner) or a control, and one for any other
// character. A byte that starts no well-formed character takes the one cell
// of the replacement character a terminal shows for it. The text is meant to
// be printable already: what survey::Printable escaped is plain ASCII and
// counts as printed.
std::size_t CellWidth(std::string_view utf8);

}  // namespace cli
