#include "cli/help.h"
#include "survey/com_numbering_linux.h"

namespace cli {

std::string HelpText() {
  return "usage: quillmere-cli [--find [--passive]] [--long] [--json] [--help]\n"
         "\n"
         "Lists the serial ports the system has registered, in port-number order,\n"
         "followed by their count.\n"
         "\n"
         "  --find     also try to open every listed port exclusively and report it as\n"
         "             \"is free\" or \"in used\" (the port is released at once)\n"
         "  --passive  with --find: decide from other programs' claims alone and never\n"
         "             open a port (opening raises DTR, which resets many boards);\n"
         "             without --find it is a usage error\n"
         "  --long     add a description of each port (its USB product, else its\n"
         "             driver) and, with --find, who holds each port in use\n"
         "  --json     print one JSON object instead of the table; each port carries\n"
         "             \"device\" (driver, usb vid/pid/manufacturer/product/serial/\n"
         "             interface, by_id, by_path; what is unknown is left out) and,\n"
         "             with --find, \"holders\" ([{\"pid\", \"command\", \"how\"}])\n"
         "  --help     show this text\n"
         "\n"
         "Port numbers on Linux: each kernel port family owns a fixed block of COM\n"
         "numbers, so a port keeps its number across runs and re-plugging:\n" +
         survey::linux_ports::DescribeNumbering() +
         "Ports of other families, or with an index of 32 or more, are counted but\n"
         "not listed.\n"
         "\n"
         "A port is \"in used\" when it cannot be opened, or when another program holds\n"
         "it: an flock or record lock, exclusive mode, a live UUCP lock file, or an\n"
         "open descriptor. Each holder is told as \"command (pid, how)\", how being\n"
         "\"open\", \"lock file\", \"flock\" or \"exclusive\" (a process holding a port in\n"
         "several ways is told once, by the strongest). Exclusive mode belongs to the\n"
         "port: it is told against its opener when there is one, else on its own,\n"
         "without a pid, as is a lock whose owner the kernel does not name.\n"
         "Processes of other users cannot be looked into unless run as root; when\n"
         "there are such processes, a port in use also lists \"unknown holder\".\n"
         "\n"
         "With --passive, the evidence is what the system shows without opening the\n"
         "port: lock files, open descriptors and locks (/proc/locks). Exclusive mode\n"
         "can only be asked of an open port, so a port that is only in exclusive mode,\n"
         "with its opener among the processes we cannot look into, reads \"is free\".\n"
         "\n"
         "Exit status: 0 listed; 1 the device map could not be read (\"Open NG!!\");\n"
         "2 a device-map entry could not be read; 64 usage error.\n";
}

}  // namespace cli
