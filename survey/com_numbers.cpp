/*
 * Works out who holds each COM number, from the listed ports, the devices that keep a number and
 * the numbers marked in the COM name database. The constructor settles one state per number, and
 * the queries read those states. The free functions below turn raw registry values, such as port
 * names, database bytes and device keys, into the numbers and names used with it.
 */
#include "survey/com_numbers.h"

#include <algorithm>

#include "survey/ascii_case.h"
#include "survey/usb_instance_id.h"

namespace survey {

namespace {

// The bits of 32 bytes, eight to a byte: 256, of which the first 255 name ports.
constexpr std::size_t kDatabaseBytes = 32;

// "USB-SERIAL CH340 (COM5)" -> "USB-SERIAL CH340": Windows appends the
// port's name to the friendly name, and the number is told on its own.
std::string WithoutPortSuffix(std::string name) {
  // The last " (" is taken, so brackets earlier in the name stay. The suffix goes only if it names
  // a port: "Adapter (rev 2)" is left whole.
  const std::size_t open = name.rfind(" (");
  if (open != std::string::npos && name.ends_with(")")) {
    // The 3 is the blank and the two brackets: in "USB-SERIAL CH340 (COM5)", 23 characters with
    // the blank at 16, 23 - 16 - 3 = 4 leaves "COM5". The closing bracket checked above keeps this
    // from going below zero.
    const std::string_view inside = std::string_view(name).substr(open + 2, name.size() - open - 3);
    if (ComNumberOfPortName(inside)) name.erase(open);
  }
  return name;
}

}  // namespace

ComNumbers::ComNumbers(const std::vector<PortRecord>& listed, ReservedNumbers reserved)
    : reserved_(std::move(reserved)) {
  // The three passes run from the weakest claim to the strongest, each overwriting the one before:
  // a number marked in the database, kept by a device and also listed ends as kListed. Numbers out
  // of range are passed over, as they would index outside states_.
  for (const int number : reserved_.taken) {
    if (number >= 1 && number <= kHighestComNumber) states_[number] = NumberState::kTaken;
  }
  for (const NumberedDevice& device : reserved_.devices) {
    if (device.number >= 1 && device.number <= kHighestComNumber) {
      states_[device.number] = NumberState::kKept;
    }
  }
  for (const PortRecord& port : listed) {
    if (port.number >= 1 && port.number <= kHighestComNumber) {
      states_[port.number] = NumberState::kListed;
    }
  }
}

NumberState ComNumbers::StateOf(int number) const {
  // A number outside the range also reads as free, so kFree alone does not mean that a port could
  // have it.
  if (number < 1 || number > kHighestComNumber) return NumberState::kFree;
  return states_[number];
}

// The pointers lead into reserved_.devices, so they hold only while this object lives and is not
// assigned to. Several devices may keep the same number.
std::vector<const NumberedDevice*> ComNumbers::KeptFor(int number) const {
  std::vector<const NumberedDevice*> devices;
  if (StateOf(number) != NumberState::kKept) return devices;
  for (const NumberedDevice& device : reserved_.devices) {
    if (device.number == number) devices.push_back(&device);
  }
  return devices;
}

std::vector<int> ComNumbers::InState(NumberState state) const {
  std::vector<int> numbers;
  // Slot 0 exists only so that a number is its own index; it stays kFree and must not be reported.
  for (int number = 1; number <= kHighestComNumber; ++number) {
    if (states_[number] == state) numbers.push_back(number);
  }
  return numbers;
}

std::optional<int> ComNumbers::Next() const {
  if (!reserved_.keepsNumbers) return std::nullopt;
  // With COM1 listed, COM2 kept and COM3 free the answer is 3: kept and taken numbers are stepped
  // over like listed ones.
  for (int number = 1; number <= kHighestComNumber; ++number) {
    if (states_[number] == NumberState::kFree) return number;
  }
  return std::nullopt;
}

std::optional<int> ComNumberOfPortName(std::string_view portName) {
  // At least four characters means at least one after "COM", which digits.front() below relies on.
  if (portName.size() < 4 || !SameIgnoringAsciiCase(portName.substr(0, 3), "COM")) {
    return std::nullopt;
  }
  const std::string_view digits = portName.substr(3);
  // Three digits reach past 255; more would only be a number out of range.
  if (digits.size() > 4 || digits.front() == '0' ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int number = 0;
  // Four digits at most reach 9999, so this cannot overflow. The result may still be above the
  // highest port number; callers check the range.
  for (const char digit : digits) number = number * 10 + (digit - '0');
  return number;
}

std::vector<int> TakenNumbersOf(std::string_view database, std::vector<NumberSkip>& skipped) {
  std::vector<int> taken;
  // Bytes past the 32nd are never looked at, and a short value is read as far as it goes.
  const std::size_t used = std::min(database.size(), kDatabaseBytes);
  for (std::size_t byte = 0; byte < used; ++byte) {
    const auto bits = static_cast<unsigned char>(database[byte]);
    for (int bit = 0; bit < 8; ++bit) {
      if ((bits & (1u << bit)) == 0) continue;
      // Byte 1, bit 2 is 1 * 8 + 2 + 1 = COM11. The last bit of the last byte comes to 256, the
      // one number that lands in the branch for skipped marks.
      const int number = static_cast<int>(byte) * 8 + bit + 1;
      if (number <= kHighestComNumber) {
        taken.push_back(number);
      } else {
        skipped.push_back({NumberSkip::Kind::kDatabaseLength,
                           "ComDB marks COM" + std::to_string(number) +
                               ", past the 255 numbers a port can have; not counted"});
      }
    }
  }
  // An empty value adds no note. One of 4 bytes covers COM1 to COM32, so the note starts at COM33.
  if (database.size() < kDatabaseBytes && !database.empty()) {
    skipped.push_back({NumberSkip::Kind::kDatabaseLength,
                       "ComDB holds " + std::to_string(database.size()) +
                           " bytes, not 32: the numbers from COM" +
                           std::to_string(database.size() * 8 + 1) + " up were not marked"});
  } else if (database.size() > kDatabaseBytes) {
    skipped.push_back(
        {NumberSkip::Kind::kDatabaseLength, "ComDB holds " + std::to_string(database.size()) +
                                                " bytes, not 32: only the first 32 were read"});
  }
  return taken;
}

std::string DeviceNameOf(const NumberedDevice& device) {
  std::string name;
  if (device.details.friendlyName) name = WithoutPortSuffix(*device.details.friendlyName);
  // Also reached when the friendly name was nothing but its port suffix, which leaves it empty.
  if (name.empty() && device.details.usb && device.details.usb->product) {
    name = *device.details.usb->product;
  }
  if (name.empty()) name = device.instanceId;
  std::vector<std::string> identity;
  if (const auto& usb = device.details.usb) {
    // The IDs count only as a pair; a serial number is told even without them.
    if (usb->vendorId && usb->productId) identity.push_back(*usb->vendorId + ":" + *usb->productId);
    if (usb->serialNumber) identity.push_back("serial " + *usb->serialNumber);
  }
  if (identity.empty()) return name;
  // The first part opens the bracket and the rest follow after commas: "Name (1a86:7523, serial
  // 12)".
  name += " (" + identity.front();
  for (std::size_t i = 1; i < identity.size(); ++i) name += ", " + identity[i];
  return name + ")";
}

std::optional<UsbDetails> UsbOfDeviceKey(const std::string& instanceId,
                                         const std::vector<std::string>& hardwareIds) {
  // The instance ID goes first because it can carry a serial number, which a hardware ID cannot.
  if (auto identity = UsbIdentityOf({instanceId})) return identity->usb;
  for (const std::string& hardwareId : hardwareIds) {
    // A hardware ID has no instance part; an empty one makes it read as an
    // instance ID that names no serial number.
    if (auto identity = UsbIdentityOf({hardwareId + "\\"})) return identity->usb;
  }
  return std::nullopt;
}

}  // namespace survey
