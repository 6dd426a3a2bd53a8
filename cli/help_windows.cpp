/*
 * Returns the whole help text as one fixed string, synopsis included, without calling UsageText,
 * SystemOptions or SystemHelp. A change to an option's wording in those functions therefore does
 * not reach this text and has to be typed here as well.
 */
#include "cli/help.h"

namespace cli {

std::string HelpText() {
  // The adjacent literals join into one before the string is made, so each needs its own "\n" or
  // two lines would run together. Run adds no newline when it writes the help, so the last literal
  // must end with one. The statuses 0, 1, 2, 64 and 74 repeat values of ExitCode by hand.
  return "usage: quillmere-cli [--find] [--json]\n"
         "       quillmere-cli --help | --version\n"
         "\n"
         "Lists the serial ports the system has registered, in port-number order,\n"
         "followed by their count.\n"
         "\n"
         "  --find     also try to open every listed port exclusively and report it as\n"
         "             \"is free\" or \"in used\" (the port is released at once)\n"
         "  --json     print one JSON object instead of the table\n"
         "  -h, --help show this text\n"
         "  --version  print the program's version\n"
         "\n"
         "The ports are the values of the registry key\n"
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
         "access: another program has it open, or its device is gone.\n"
         "\n"
         "Exit status: 0 listed; 1 the device map could not be read (\"Open NG!!\");\n"
         "2 a device-map entry could not be read; 64 usage error; 74 the report could\n"
         "not be written.\n";
}

}  // namespace cli
