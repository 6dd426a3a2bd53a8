#include "cli/help.h"

#include "cli/options.h"

namespace cli {

std::string HelpText() {
  return UsageText() + "\n" +
         "\n"
         "Lists the serial ports the system has registered, in port-number order,\n"
         "followed by their count.\n"
         "\n"
         "  --find     also try to open every listed port exclusively and report it as\n"
         "             \"is free\" or \"in used\" (the port is released at once)\n"
         "  --passive  with --find: decide from other programs' claims alone and never\n"
         "             open a port (opening raises DTR, which resets many boards);\n"
         "             Linux only; without --find it is a usage error\n"
         "  --long     add a description of each port (its USB product, else its\n"
         "             driver) and, with --find, why each port in use is: who holds\n"
         "             it, or denied, gone or unknown\n"
         "  --json     print one JSON object instead of the table; each port carries\n"
         "             \"device\" (driver, usb vid/pid/manufacturer/product/serial/\n"
         "             interface, by_id, by_path; what is unknown is left out) and,\n"
         "             with --find, \"holders\" ([{\"pid\", \"command\", \"how\"}]), for a\n"
         "             port in use \"reason\" (held, denied, gone, unknown), and\n"
         "             \"pass\" (whether the pass could see everything it needed);\n"
         "             \"count\" is the number the label counts\n"
         "  --match TEXT\n"
         "             keep only the ports whose USB VID:PID (\"0403:6001\", or\n"
         "             \"0403:\" for a vendor), serial number, by-id name or location\n"
         "             contains TEXT, in any case; Find tries only those\n"
         "  --watch    print the listing, then a line for each port that comes\n"
         "             (\"+ COM33   /dev/ttyUSB0  FT232R USB UART\") or goes (\"- …\"),\n"
         "             until interrupted; with --json one object a line: \"listed\",\n"
         "             then \"added\" and \"removed\" events, each with its \"port\"\n"
         "  --wait     with --match: wait until such a port is listed, then print it\n"
         "             as the listing would\n"
         "  --timeout SECONDS\n"
         "             with --wait: give up after this long, a plain decimal number\n"
         "             of seconds up to 1000000 (without it --wait waits for good)\n"
         "  -h, --help show this text\n"
         "  --version  print the program's version\n"
         "\n" +
         SystemHelp() +
         "\n"
         "Exit status: 0 listed (and an interrupted --watch); 1 the device map could\n"
         "not be read (\"Open NG!!\"); 2 a device-map entry could not be read; 3 --match\n"
         "named no listed port (nothing is printed), or --wait gave up; 4 Find could\n"
         "not look where it must (no port was called free); 64 usage error; 71 out\n"
         "of memory; 74 the report could not be written; 141 the reader of the report\n"
         "has gone (a closed pipe, as in `| head`): nothing more is written or said.\n";
}

}  // namespace cli
