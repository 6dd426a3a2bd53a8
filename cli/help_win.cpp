/*
 * Supplies the Windows wording for the usage lines, the option descriptions and the help section,
 * through the same functions that cli/help_linux.cpp defines for Linux. Since the names are the
 * same, a program can link only one of the two files. Everything here is fixed text, with nothing
 * asked of the system.
 */
#include "cli/help.h"

namespace cli {

std::string SystemFindOptions() { return "[--find [--port-timeout SECONDS]]"; }

// Shown without --find, as the check that ties --port-timeout to --find is not reached when
// --wait-free is given.
std::string SystemWaitFreeOptions() { return "[--port-timeout SECONDS]"; }

SystemOptionLines SystemOptions() {
  // The order of the pieces is the one used on Linux, where the first place holds the --passive
  // text. That place has to be filled here as well, or the device, match and watch pieces would
  // each move up one field.
  return {
      "",
      "             \"device\" (driver, friendly_name, manufacturer, usb vid/pid/\n"
      "             manufacturer/product/serial/interface; the unknown left out) and,\n",
      "             keep only the port named TEXT (\"COM3\", whole: COM3 is not\n"
      "             COM33) and the ports whose USB VID:PID (\"0403:6001\", or\n"
      "             \"0403:\" for a vendor), serial number, driver (\"usbser\") or\n"
      "             location contains TEXT, in any case; Find tries only those\n",
      "             (\"+ COM3    \\Device\\USBSER000  Arduino Uno\") or goes (\"- …\"),\n",
  };
}

std::string SystemHelp() {
  // Registry paths need every backslash doubled. Where a path runs over the end of a line, the
  // literal ends in three backslashes and an n: one printed backslash, then the line break. The
  // words "kept", "taken" and "note:" are those KeptText and SkippedNotes in cli/numbers.cpp
  // print, so they have to be changed together.
  return "The ports are the values of the registry key\n"
         "HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM, which the serial port\n"
         "drivers fill: a value's name is the driver's device (\"Physical Location\"),\n"
         "its data the port name. A port's number is read from its data, from the\n"
         "fourth character to the end (the first three, \"COM\", are not looked at):\n"
         "blanks, an optional sign, then a decimal number, or a hexadecimal one behind\n"
         "\"$\", \"x\" or \"0x\" (so \"COM10\", \"COM$A\" and \"COM0xA\" are all port 10).\n"
         "The port is listed in the row of that number, COM1 to COM255; an entry whose\n"
         "number is anything else, or is no number, is counted but not listed.\n"
         "\n"
         "A port is \"in used\" when it cannot be opened for exclusive read and write\n"
         "access: another program has it open (\"held\"), its device is gone\n"
         "(\"gone\"), or the open did not answer in time (\"no answer\": a Bluetooth\n"
         "port whose device is away may take seconds to fail). A holder that hosts\n"
         "services names them: \"svchost.exe (1234, open, user SYSTEM, service\n"
         "Spooler)\".\n"
         "\n"
         "What --long and --json tell of a port's device comes from SetupAPI: the\n"
         "device whose PortName is the port's name, and for a USB port the USB device\n"
         "at or above it.\n"
         "\n"
         "Windows gives each device a COM number once and keeps it after the device\n"
         "is unplugged (PortName in the device's key under HKEY_LOCAL_MACHINE\\SYSTEM\\\n"
         "CurrentControlSet\\Enum), and marks it taken in the COM name database (ComDB\n"
         "of ...\\Control\\COM Name Arbiter). --numbers lists the numbers \"kept\" for\n"
         "devices not plugged in and those \"taken\" with no device known, and the\n"
         "number a new device would get: the lowest neither listed, kept nor taken;\n"
         "with --long, each kept device's instance ID. Both are read, never written;\n"
         "a malformed value is left out and told in a \"note:\" line.\n";
}

}  // namespace cli
