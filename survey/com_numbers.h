// The COM numbers beyond the ports listed now: Windows gives each device a
// number once and keeps it after the device is unplugged (the device's key
// holds it as PortName, and the COM name database marks it taken), so a new
// device gets the lowest number nobody holds. Linux keeps none: there a
// number follows from a kernel name, by a fixed table.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "survey/listing.h"
#include "survey/reserved_numbers.h"

namespace survey {

enum class NumberState {
  kFree,
  kListed,  // a port of the device map has it now
  kKept,    // a device that is not plugged in keeps it
  kTaken,   // marked taken in the database, no device known for it
};

// Each number from 1 to 255 in one of the states above, for one listing.
class ComNumbers {
 public:
  ComNumbers() = default;
  ComNumbers(const std::vector<PortRecord>& listed, ReservedNumbers reserved);

  NumberState StateOf(int number) const;
  // The devices that keep `number`, in the order they were read; empty
  // unless it is kept.
  std::vector<const NumberedDevice*> KeptFor(int number) const;
  // The numbers in `state`, ascending.
  std::vector<int> InState(NumberState state) const;
  // What a device the system has not seen would get: the lowest free
  // number, the rule Windows itself follows. Nothing where the system keeps
  // no numbers, or none is free.
  std::optional<int> Next() const;
  const ReservedNumbers& Reserved() const { return reserved_; }

 private:
  std::vector<NumberState> states_ = std::vector<NumberState>(kHighestComNumber + 1);
  ReservedNumbers reserved_;
};

// The number a device key's PortName names: "COM5" (any case) is 5;
// nothing for another kind of port ("LPT1") or a name that is not plainly
// "COM" and a decimal number.
std::optional<int> ComNumberOfPortName(std::string_view portName);

// The numbers the COM name database marks taken: bit n-1 (bit 0 the lowest
// of the first byte) set is COMn taken. Only the first 32 bytes hold
// numbers; what a shorter or longer value lacks or adds is told in `skipped`.
std::vector<int> TakenNumbersOf(std::string_view database, std::vector<NumberSkip>& skipped);

// The device as people know it: "USB-SERIAL CH340 (1a86:7523)", its name
// without the "(COM5)" Windows appends, then its USB IDs and serial number
// where known; its instance ID when it has no name.
std::string DeviceNameOf(const NumberedDevice& device);

// A device's identity from its instance ID and, where that tells no USB
// vendor and product, its hardware IDs ("USB\VID_1A86&PID_7523&REV_0254").
std::optional<UsbDetails> UsbOfDeviceKey(const std::string& instanceId,
                                         const std::vector<std::string>& hardwareIds);

}  // namespace survey
