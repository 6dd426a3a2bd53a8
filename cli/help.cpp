/*
 * Builds the whole --help page as one string, from text shared by all systems and pieces that each
 * system supplies. The shared part holds the option list and the exit statuses; the system's
 * pieces are spliced in at fixed places, so the page describes only what the running system has.
 * Nothing here looks at a port or keeps state: RunSurvey asks for the text once the arguments have
 * parsed, and writes it before it touches the lister or the probe.
 */
#include "cli/help.h"

#include "cli/options.h"

namespace cli {

// The limits, defaults and exit statuses below are plain text, not taken from the constants the
// program runs on. A changed value in ExitCode, for instance, must be changed here by hand too.
// Option names are indented by two spaces and descriptions by thirteen, which the systems' own
// lines have to match.
std::string HelpText() {
  // Fetched once and kept, since its four strings go into four separate places of the expression
  // below.
  const SystemOptionLines system = SystemOptions();
  // Adjacent literals join before any + applies, so each run between two pieces is one operand. A
  // piece brings its own line ends: an empty passive leaves --port-timeout directly under --find
  // with no blank line, while a piece lacking its last '\n' would run into the next line.
  // jsonDevice and watchExample land in the middle of a sentence and must read on from the line
  // before; matchWhere is the entire description of --match.
  return UsageText() + "\n" +
         "\n"
         "Lists the serial ports the system has registered, in port-number order,\n"
         "followed by their count.\n"
         "\n"
         "  --find     also try to open every listed port exclusively and report it as\n"
         "             \"is free\" or \"in used\" (the port is released at once; four\n"
         "             ports are tried at a time)\n" +
         system.passive +
         "  --port-timeout SECONDS\n"
         "             with --find: give each port this long to answer its open (5 by\n"
         "             default, from 0.001 to 600); a port that has not answered by\n"
         "             then is \"in used\", reason \"no answer\", and is closed as\n"
         "             soon as it opens\n"
         "  --long     add a description of each port (its USB product, else its USB\n"
         "             manufacturer and VID:PID, else the system's name for it, else\n"
         "             its driver) and, with --find, why each port in use is: who\n"
         "             holds it, or denied, gone, no answer or unknown; then a note\n"
         "             for each port in use on what would free it (nothing is run)\n"
         "  --json     print one JSON object instead of the table; each port carries\n" +
         system.jsonDevice +
         "             with --find, \"free\" (true or false) beside \"status\",\n"
         "             \"holders\" ([{\"pid\", \"command\", \"how\"}], and what runs\n"
         "             each where known: \"unit\", \"container\", \"services\"), for\n"
         "             a port in use \"reason\" (held, denied, gone, no answer,\n"
         "             unknown), and \"pass\" (whether the pass could see everything\n"
         "             it needed); \"count\" is the number the label counts; when the\n"
         "             device map could not be read, \"error\" ({\"kind\": \"listing\",\n"
         "             \"detail\"}); a string that is not UTF-8 has U+FFFD for each\n"
         "             such byte and its bytes in hex beside it, as \"<name>_hex\"\n"
         "  --match TEXT\n" +
         system.matchWhere +
         "  --watch    print the listing, then a line for each port that comes\n" +
         system.watchExample +
         "             or tells more of itself (\"~ …\"), each line after the local\n"
         "             time (HH:MM:SS), until interrupted or the reader has gone;\n"
         "             with --json one object a line: \"listed\", then \"added\",\n"
         "             \"removed\" and \"changed\" events, each with its \"time\"\n"
         "             (RFC 3339, with the offset) and \"port\"\n"
         "  --wait     with --match: wait until such a port is listed, then print it\n"
         "             as the listing would\n"
         "  --wait-free PORT\n"
         "             wait until the one port PORT names (its COM name, its\n"
         "             location, or a --match text naming one port) is free, tried\n"
         "             as --find tries it, then print its row\n"
         "  --timeout SECONDS\n"
         "             with --wait or --wait-free: give up after this long\n"
         "  --numbers  tell the COM numbers beyond the ports listed now (see below);\n"
         "             with --json one object, \"numbers\": \"kept\" ([{\"number\",\n"
         "             \"port\", \"device\"}]), \"taken\", \"next\" and \"skipped\"\n"
         "  -h, --help show this text\n"
         "  --version  print the program's version\n"
         "\n" +
         SystemHelp() +
         "\n"
         "Exit status: 0 listed (and an interrupted --watch); 1 the device map could\n"
         "not be read (\"Open NG!!\"); 2 a device-map entry could not be read; 3 --match\n"
         "named no listed port, or --wait or --wait-free gave up (either said on\n"
         "standard error, and no report printed); 4 Find could not look where it must\n"
         "(no port was called free); 64 usage error; 70 an unexpected error (its\n"
         "message on standard error); 71 out of memory; 74 the report could not be\n"
         "written; 141 the report's reader has gone.\n";
}

}  // namespace cli
