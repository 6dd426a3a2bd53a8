#include "survey/windows/reserved_numbers.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "survey/com_numbers.h"
#include "survey/windows/wide_text.h"

namespace survey::windows_ports {

namespace {

// A key's name is at most 255 characters.
constexpr DWORD kLongestKeyName = 256;
// Far more device keys than a machine gathers in years of plugging; a tree
// larger than this is not read to its end.
constexpr int kMostKeys = 65536;
// "COM255" and room to spare; a longer PortName names no port.
constexpr DWORD kLongestPortName = 64;
// Longer than any name or ID list a driver writes; more is not read.
constexpr DWORD kLongestText = 4096;
// The database is 32 bytes; one many times that is not read at all.
constexpr DWORD kLongestDatabase = 65536;

constexpr const wchar_t* kDatabaseValue = L"ComDB";

class Key {
 public:
  Key(HKEY parent, const std::wstring& path) {
    if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  explicit operator bool() const { return key_ != nullptr; }
  HKEY Handle() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// How many more keys the walk may read, and whether it met one more.
struct Budget {
  int left = kMostKeys;
  bool spent = false;
};

// The names of a key's subkeys, as far as the budget reaches; a name too
// long to be a key's is passed over.
std::vector<std::wstring> SubkeyNames(HKEY key, Budget& budget) {
  std::vector<std::wstring> names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[kLongestKeyName + 1];
    DWORD length = kLongestKeyName + 1;
    const LONG result =
        RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_MORE_DATA) continue;
    if (result != ERROR_SUCCESS) break;
    if (budget.left == 0) {
      budget.spent = true;
      break;
    }
    --budget.left;
    names.emplace_back(name, length);
  }
  return names;
}

struct ValueRead {
  enum class How { kMissing, kRead, kWrongType, kTooLong };
  How how = How::kMissing;
  DWORD type = REG_NONE;
  std::wstring text;  // up to its first NUL
};

// A text value of `type` (REG_SZ or REG_MULTI_SZ), read into a buffer of
// `longest` characters and never past it.
ValueRead ReadText(HKEY key, const wchar_t* name, DWORD wantedType, DWORD longest) {
  ValueRead read;
  // Two NULs more than is asked for, so that text stored without its own
  // still ends, as a list of texts must.
  std::wstring buffer(longest + 2, L'\0');
  DWORD size = longest * sizeof(wchar_t);
  const LONG result = RegQueryValueExW(key, name, nullptr, &read.type,
                                       reinterpret_cast<BYTE*>(buffer.data()), &size);
  if (result == ERROR_FILE_NOT_FOUND) return read;
  if (result == ERROR_MORE_DATA) {
    read.how = read.type == wantedType ? ValueRead::How::kTooLong : ValueRead::How::kWrongType;
    return read;
  }
  if (result != ERROR_SUCCESS) return read;
  if (read.type != wantedType) {
    read.how = ValueRead::How::kWrongType;
    return read;
  }
  read.how = ValueRead::How::kRead;
  buffer.resize(size / sizeof(wchar_t));
  read.text = std::move(buffer);
  return read;
}

std::optional<std::string> TextValue(HKEY key, const wchar_t* name) {
  const ValueRead read = ReadText(key, name, REG_SZ, kLongestText);
  const std::wstring_view text(read.text.c_str());
  if (read.how != ValueRead::How::kRead || text.empty()) return std::nullopt;
  return Utf8FromWide(text);
}

// A device's description may be a reference into its setup file, which
// carries the text itself after its last ';': "@oem3.inf,%ch340%;USB-SERIAL CH340".
std::optional<std::string> DescriptionValue(HKEY key, const wchar_t* name) {
  auto text = TextValue(key, name);
  if (text && text->starts_with("@")) {
    const std::size_t semicolon = text->rfind(';');
    if (semicolon == std::string::npos || semicolon + 1 == text->size()) return std::nullopt;
    text->erase(0, semicolon + 1);
  }
  return text;
}

std::vector<std::string> TextList(HKEY key, const wchar_t* name) {
  const ValueRead read = ReadText(key, name, REG_MULTI_SZ, kLongestText);
  std::vector<std::string> texts;
  if (read.how != ValueRead::How::kRead) return texts;
  std::wstring_view rest(read.text);
  while (!rest.empty() && rest.front() != L'\0') {
    const std::wstring_view text(rest.data());
    texts.push_back(Utf8FromWide(text));
    rest.remove_prefix(std::min(rest.size(), text.size() + 1));
  }
  return texts;
}

std::string TypeName(DWORD type) {
  switch (type) {
    case REG_SZ:
      return "REG_SZ";
    case REG_EXPAND_SZ:
      return "REG_EXPAND_SZ";
    case REG_BINARY:
      return "REG_BINARY";
    case REG_DWORD:
      return "REG_DWORD";
    case REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    case REG_QWORD:
      return "REG_QWORD";
    default:
      return "type " + std::to_string(type);
  }
}

void ReadDatabase(const NumberPlaces& places, ReservedNumbers& numbers) {
  const Key key(places.root, places.arbiter);
  if (!key) return;
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExW(key.Handle(), kDatabaseValue, nullptr, &type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return;
  }
  if (type != REG_BINARY) {
    numbers.skipped.push_back({NumberSkip::Kind::kDatabaseType,
                               "ComDB is " + TypeName(type) + ", not REG_BINARY: not read"});
    return;
  }
  if (size > kLongestDatabase) {
    numbers.skipped.push_back(
        {NumberSkip::Kind::kDatabaseLength,
         "ComDB holds " + std::to_string(size) + " bytes, not 32: too long to be read"});
    return;
  }
  std::string bytes(size, '\0');
  if (RegQueryValueExW(key.Handle(), kDatabaseValue, nullptr, &type,
                       reinterpret_cast<BYTE*>(bytes.data()), &size) != ERROR_SUCCESS ||
      type != REG_BINARY) {
    return;  // changed between the two reads: the next listing reads it again
  }
  bytes.resize(size);
  numbers.taken = TakenNumbersOf(bytes, numbers.skipped);
}

// The device whose key is `instance`, when its PortName names a COM port.
void ReadDevice(HKEY instance, const std::string& instanceId, ReservedNumbers& numbers) {
  const Key parameters(instance, L"Device Parameters");
  if (!parameters) return;
  const ValueRead portName = ReadText(parameters.Handle(), L"PortName", REG_SZ, kLongestPortName);
  const std::string& who = instanceId;
  switch (portName.how) {
    case ValueRead::How::kMissing:
      return;
    case ValueRead::How::kWrongType:
      numbers.skipped.push_back(
          {NumberSkip::Kind::kPortNameType,
           "the PortName of " + who + " is " + TypeName(portName.type) + ", not text: left out"});
      return;
    case ValueRead::How::kTooLong:
      numbers.skipped.push_back({NumberSkip::Kind::kPortNameLength,
                                 "the PortName of " + who + " is longer than " +
                                     std::to_string(kLongestPortName) + " characters: left out"});
      return;
    case ValueRead::How::kRead:
      break;
  }
  NumberedDevice device;
  device.portName = Utf8FromWide(std::wstring_view(portName.text.c_str()));
  const auto number = ComNumberOfPortName(device.portName);
  if (!number) return;  // a parallel port, or another kind of name
  if (*number > kHighestComNumber) {
    numbers.skipped.push_back(
        {NumberSkip::Kind::kPortNameNumber,
         "the PortName of " + who + " is " + device.portName + ", past COM255: left out"});
    return;
  }
  device.number = *number;
  device.instanceId = instanceId;
  device.details.friendlyName = DescriptionValue(instance, L"FriendlyName");
  if (!device.details.friendlyName) {
    device.details.friendlyName = DescriptionValue(instance, L"DeviceDesc");
  }
  device.details.driver = TextValue(instance, L"Service");
  const auto manufacturer = DescriptionValue(instance, L"Mfg");
  device.details.usb = UsbOfDeviceKey(instanceId, TextList(instance, L"HardwareID"));
  if (device.details.usb) {
    device.details.usb->manufacturer = manufacturer;
  } else {
    device.details.manufacturer = manufacturer;
  }
  numbers.devices.push_back(std::move(device));
}

void ReadDevices(const NumberPlaces& places, ReservedNumbers& numbers) {
  const Key tree(places.root, places.devices);
  if (!tree) return;
  Budget budget;
  for (const std::wstring& enumerator : SubkeyNames(tree.Handle(), budget)) {
    const Key enumeratorKey(tree.Handle(), enumerator);
    if (!enumeratorKey) continue;
    for (const std::wstring& device : SubkeyNames(enumeratorKey.Handle(), budget)) {
      const Key deviceKey(enumeratorKey.Handle(), device);
      if (!deviceKey) continue;
      for (const std::wstring& instance : SubkeyNames(deviceKey.Handle(), budget)) {
        const Key instanceKey(deviceKey.Handle(), instance);
        if (!instanceKey) continue;
        ReadDevice(instanceKey.Handle(),
                   Utf8FromWide(enumerator + L"\\" + device + L"\\" + instance), numbers);
      }
    }
  }
  if (budget.spent) {
    // Appended, not prefixed: GCC 12 at -O3 takes a literal prefixed to a
    // number's text for an overlapping copy in the 32-bit build.
    std::string detail = "more than ";
    detail += std::to_string(kMostKeys);
    detail += " device keys: the rest were not read";
    numbers.skipped.push_back({NumberSkip::Kind::kTooManyKeys, std::move(detail)});
  }
}

}  // namespace

ReservedNumbers ReadReservedNumbers(const NumberPlaces& places) {
  ReservedNumbers numbers;
  numbers.keepsNumbers = true;
  ReadDatabase(places, numbers);
  ReadDevices(places, numbers);
  return numbers;
}

}  // namespace survey::windows_ports
