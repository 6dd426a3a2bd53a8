#include "cli/help.h"
#include "survey/com_numbering_linux.h"

namespace cli {

std::string HelpText() {
  return "usage: quillmere-cli [--find] [--json] [--help]\n"
         "\n"
         "Lists the serial ports the system has registered, in port-number order,\n"
         "followed by their count.\n"
         "\n"
         "  --find   also try to open every listed port exclusively and report it as\n"
         "           \"is free\" or \"in used\" (the port is released at once)\n"
         "  --json   print one JSON object instead of the table\n"
         "  --help   show this text\n"
         "\n"
         "Port numbers on Linux: each kernel port family owns a fixed block of COM\n"
         "numbers, so a port keeps its number across runs and re-plugging:\n" +
         survey::linux_ports::DescribeNumbering() +
         "Ports of other families, or with an index of 32 or more, are counted but\n"
         "not listed.\n"
         "\n"
         "A port is \"in used\" when it cannot be opened, or when another program holds\n"
         "it: an flock, exclusive mode, a live UUCP lock file, or an open descriptor.\n"
         "\n"
         "Exit status: 0 listed; 1 the device map could not be read (\"Open NG!!\");\n"
         "2 a device-map entry could not be read; 64 usage error.\n";
}

}  // namespace cli
