/*
 * Supplies the wording that is particular to Linux: option fragments for the usage lines, pieces
 * of the option descriptions, and a help section on numbering, holders and --passive. UsageText in
 * cli/options.cpp sets the two fragments into its own lines and adds the line breaks, so the
 * fragments carry none. The text is built anew on each call and no state is kept; the numbering
 * table alone is asked of the survey code. The behaviour described is carried out elsewhere, so a
 * change there needs a change of words here.
 */
#include "cli/help.h"
#include "survey/linux/com_numbering.h"

namespace cli {

// The nested brackets mirror Conflict in cli/options.cpp, which refuses --passive without --find,
// and --port-timeout too unless --wait-free is given.
std::string SystemFindOptions() { return "[--find [--passive] [--port-timeout SECONDS]]"; }

// Both options stand without --find here, because Conflict settles --wait-free before it reaches
// the checks that ask for --find.
std::string SystemWaitFreeOptions() { return "[--passive] [--port-timeout SECONDS]"; }

SystemOptionLines SystemOptions() {
  // The pieces are matched to the fields by position, and only a comma parts them: neighbouring
  // literals join into one piece, so a lost comma would merge two pieces and shift the ones after.
  // A piece that ends in a comma breaks off in mid-sentence, so an edit must leave it open for the
  // words that follow.
  return {
      "  --passive  with --find: decide from other programs' claims alone and never\n"
      "             open a port (opening raises DTR, which resets many boards);\n"
      "             Linux only; without --find it is a usage error\n",
      "             \"device\" (driver, usb vid/pid/manufacturer/product/serial/\n"
      "             interface, by_id, by_path; what is unknown is left out) and,\n",
      "             keep only the port named TEXT (\"COM65\", whole: COM6 is not\n"
      "             COM65) and the ports whose USB VID:PID (\"0403:6001\", or\n"
      "             \"0403:\" for a vendor), serial number, by-id name, by-path\n"
      "             name, driver (\"cp210x\") or location contains TEXT, in any\n"
      "             case; Find tries only those\n",
      "             (\"+ COM33   /dev/ttyUSB0  FT232R USB UART\") or goes (\"- …\"),\n",
  };
}

std::string SystemHelp() {
  // The text of DescribeNumbering lands between two literals, the first ending in a line break and
  // the second starting a new sentence, so it has to end its own last line. "A block at a time" is
  // the grouping done by EmptyRuns in cli/numbers.cpp.
  return "Port numbers on Linux: each kernel port family owns a fixed block of COM\n"
         "numbers, so a port keeps its number across runs and re-plugging:\n" +
         survey::linux_ports::DescribeNumbering() +
         "Linux keeps no numbers: --numbers tells which kernel name each empty number\n"
         "stands for, a block at a time.\n"
         "\n"
         "A port is \"in used\" when it cannot be opened, or does not answer the open\n"
         "in time, or when another program holds it: an flock or record lock,\n"
         "exclusive mode, a live UUCP lock file, or an open descriptor. Each holder is\n"
         "told as \"command (pid, how, user name)\", how being \"open\", \"lock file\",\n"
         "\"flock\" or \"exclusive\" (a process holding a port in several ways is told\n"
         "once, by the strongest), the user the one it runs for, whom to ask for the\n"
         "port. What runs it follows, from /proc/<pid>/cgroup: its systemd unit\n"
         "(\"service ModemManager.service\") or its container (\"container docker\n"
         "4f1b2a9c3d7e\"), and a getty or a modem manager is named as such. The port\n"
         "the kernel's console is on (/sys/class/tty/console/active) is held by\n"
         "\"kernel console\". Exclusive mode belongs to the port: it is told against\n"
         "its opener when there is one, else on its own, without a pid, as is a lock\n"
         "whose owner the kernel does not name.\n"
         "Processes of other users cannot be looked into unless run as root; when\n"
         "there are such processes, a port claimed by no process that could be named\n"
         "lists \"unknown holder\", and --long and --json note that a port only they\n"
         "use may read \"is free\": to an ordinary user, with how many processes could\n"
         "not be read and that running as root shows every holder; to root, which\n"
         "processes (pid and command) hid their files even from it. A pass that\n"
         "cannot read /proc at all calls no port free; with --passive, neither does\n"
         "one that cannot read /proc/locks whole.\n"
         "\n"
         "With --passive, the evidence is what the system shows without opening the\n"
         "port: lock files, open descriptors and locks (/proc/locks). Exclusive mode\n"
         "can only be asked of an open port, so a port that is only in exclusive mode,\n"
         "with its opener among the processes we cannot look into, reads \"is free\".\n";
}

}  // namespace cli
