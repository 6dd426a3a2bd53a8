// Where Windows keeps the COM numbers it has given: the COM name database
// (a bitmap, value ComDB of the COM Name Arbiter's key) and, for each device
// it has ever seen, PortName in the device key's "Device Parameters". Read
// only, through the plain registry calls, and bounded: a machine that has
// seen many devices has thousands of keys, and any value may be malformed.
#pragma once

#include <windows.h>

#include <string>

#include "survey/reserved_numbers.h"

namespace survey::windows_ports {

struct NumberPlaces {
  HKEY root = HKEY_LOCAL_MACHINE;
  std::wstring arbiter = L"SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter";
  std::wstring devices = L"SYSTEM\\CurrentControlSet\\Enum";
};

// Every device key with a COM port name, plugged in or not, and the numbers
// the database marks; what is malformed is left out and told, and nothing
// else is lost for it. Never fails: what cannot be opened tells nothing.
ReservedNumbers ReadReservedNumbers(const NumberPlaces& places = {});

}  // namespace survey::windows_ports
