/*
 * Turns the argument words into flags or one error text, and builds the usage and help texts. The
 * help text starts with the usage text, and the box version is derived from that same help text
 * line by line, so its layout (blank lines, indents, leading dashes) steers the reflow.
 */
#include "app/options.h"

#include <algorithm>
#include <sstream>

// Stops at the first unknown word; flags set before it stay set, so callers check error first.
// Repeated words change nothing.
WindowOptions ReadWindowOptions(const std::vector<std::string>& arguments) {
  WindowOptions options;
  for (const std::string& argument : arguments) {
    if (argument == "--watch") {
      options.watch = true;
    } else if (argument == "-h" || argument == "--help") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else {
      // Qt's own options (-platform, -style) among them: none of them reaches
      // Qt, and a word passed over in silence would look obeyed.
      options.error = "unknown option '" + argument + "'";
      return options;
    }
  }
  return options;
}

std::string WindowUsageText() {
  return "usage: quillmere [--watch]\n"
         "       quillmere --help | --version\n";
}

std::string WindowHelpText() {
  // The empty line after the usage text is what ends usage mode in WindowHelpBoxText.
  return WindowUsageText() +
         "\n"
         "Opens a window that lists the serial ports the system has registered, each\n"
         "in the row of its COM number; Find tells which can be opened exclusively now.\n"
         "The window opens on the first port. Ctrl+Down and Ctrl+Up go to the next and\n"
         "the previous port; F5 reads the ports again; Ctrl+A selects every port's row,\n"
         "a click on a port's name its own; Ctrl+C copies whole rows as the ports' lines\n"
         "(with the reason of one in use), other cells as they are.\n"
         "\n"
         "  --watch      follow the system's ports: the table is read again whenever a\n"
         "               port comes or goes, and the row of a port that came is selected\n"
         "  -h, --help   this text\n"
         "  --version    the version\n"
         "\n"
         "quillmere-cli prints the same survey in a terminal.\n";
}

namespace {

// Runs of blanks, which line up columns in a terminal, as two.
std::string Unaligned(const std::string& line) {
  std::string text;
  std::size_t blanks = 0;
  // For an empty or all-blank line the search gives npos, which min turns into the size, so the
  // loop never runs.
  for (std::size_t i = std::min(line.find_first_not_of(' '), line.size()); i < line.size(); ++i) {
    blanks = line[i] == ' ' ? blanks + 1 : 0;
    if (blanks <= 2) text.push_back(line[i]);
  }
  return text;
}

}  // namespace

std::string WindowHelpBoxText() {
  std::istringstream lines(WindowHelpText());
  std::string text;
  std::string joined;  // the paragraph or entry being put together
  bool usage = false;  // in the usage lines, which keep their breaks
  const auto finish = [&] {
    if (!joined.empty()) text.append(joined).push_back('\n');
    joined.clear();
  };
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) {
      finish();
      usage = false;
      text += "\n";
    } else if (line.starts_with("usage:") || usage) {
      // The second usage line begins with blanks, so only this flag keeps it from being joined as
      // a paragraph.
      usage = true;
      text.append(line).push_back('\n');
    } else if (Unaligned(line).starts_with("-")) {
      // A wrapped line of help that happened to begin with a dash would also start a new entry
      // here.
      finish();
      joined = Unaligned(line);
    } else {
      if (!joined.empty()) joined.push_back(' ');
      joined.append(Unaligned(line));
    }
  }
  // The last paragraph has no empty line after it and would be lost without this call.
  finish();
  return text;
}
