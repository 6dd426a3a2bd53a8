// What a system keeps of COM numbers besides its listed ports, as its
// reader hands it over: the devices that keep one, the numbers its database
// marks, and what of it could not be used.
#pragma once

#include <string>
#include <vector>

#include "survey/port_details.h"

namespace survey {

inline constexpr int kHighestComNumber = 255;

// A device that the system keeps a COM number for, plugged in or not.
struct NumberedDevice {
  int number = 0;
  std::string portName;    // as its key holds it: "COM5"
  std::string instanceId;  // "USB\VID_1A86&PID_7523\5&2E0F1A&0&2"
  PortDetails details;     // its friendly name and USB identity, as far as known

  bool operator==(const NumberedDevice&) const = default;
};

// A value the system keeps that was not used, or used only in part.
struct NumberSkip {
  enum class Kind {
    kDatabaseType,    // the database is not binary: not read
    kDatabaseLength,  // the database is shorter or longer than its 255 numbers
    kPortNameType,    // a device's PortName is not text: that device left out
    kPortNameLength,  // a device's PortName is too long to be a port's name
    kPortNameNumber,  // a device's COM number is outside 1-255
    kTooManyKeys,     // the device keys went on past what is read
  };
  Kind kind = Kind::kDatabaseType;
  std::string detail;  // for people

  bool operator==(const NumberSkip&) const = default;
};

// What the system keeps of COM numbers, read afresh for each listing.
struct ReservedNumbers {
  // Whether the system keeps numbers at all (Windows); where it does not,
  // the rest but `fixedNames` is empty.
  bool keepsNumbers = false;
  std::vector<NumberedDevice> devices;  // every device key with a COM port name
  std::vector<int> taken;               // marked in the database, ascending
  std::vector<NumberSkip> skipped;
  // Where numbers follow fixed kernel names instead (Linux): the name each
  // number stands for, indexed by number, empty where none does.
  std::vector<std::string> fixedNames;

  bool operator==(const ReservedNumbers&) const = default;
};

}  // namespace survey
