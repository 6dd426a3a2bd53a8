// What Windows keeps of the COM numbers it has given, written for a test
// and taken away after it: the COM name database, and device keys under
// Enum as a device that is not plugged in leaves them.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry_fixture.h"

namespace testing_support {

inline constexpr const char* kArbiterPath = "SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter";
inline constexpr const char* kEnumPath = "SYSTEM\\CurrentControlSet\\Enum";

// The database's bitmap with these numbers marked, 32 bytes long.
inline std::string ComDbBits(std::initializer_list<int> numbers) {
  std::string bytes(32, '\0');
  for (const int number : numbers) {
    bytes[static_cast<std::size_t>((number - 1) / 8)] |= static_cast<char>(1 << ((number - 1) % 8));
  }
  return bytes;
}

// ComDB as the test sets it; gone again afterwards.
class FixtureComDb {
 public:
  FixtureComDb(DWORD type, std::string_view bytes) : key_(HKEY_LOCAL_MACHINE, kArbiterPath) {
    key_.SetBytes("ComDB", type, bytes);
  }
  ~FixtureComDb() { RegDeleteValueA(key_.Handle(), "ComDB"); }
  FixtureComDb(const FixtureComDb&) = delete;
  FixtureComDb& operator=(const FixtureComDb&) = delete;

 private:
  FixtureKey key_;
};

// A device key under Enum, "USB\VID_1A86&PID_7523\5&2E0F1A&0&2", with what
// a port's driver leaves in it: PortName in "Device Parameters" (of any
// type and bytes, so that a test can make it malformed), the friendly name
// and hardware IDs in the key itself.
struct KeptDeviceSpec {
  std::string instanceId;
  std::optional<std::wstring> portName;  // REG_SZ with its NUL
  std::optional<std::string> friendlyName;
  std::optional<std::string> hardwareId;
  // When given, PortName is exactly these bytes of this type instead.
  std::optional<std::pair<DWORD, std::string>> rawPortName = std::nullopt;
};

class FixtureKeptDevice {
 public:
  explicit FixtureKeptDevice(const KeptDeviceSpec& spec)
      : path_(std::string(kEnumPath) + "\\" + spec.instanceId) {
    FixtureKey device(HKEY_LOCAL_MACHINE, path_);
    if (spec.friendlyName) device.SetString("FriendlyName", *spec.friendlyName);
    if (spec.hardwareId) {
      // A list of texts: each with its NUL, and one more at the end.
      device.SetBytes("HardwareID", REG_MULTI_SZ, *spec.hardwareId + std::string(2, '\0'));
    }
    FixtureKey parameters(HKEY_LOCAL_MACHINE, path_ + "\\Device Parameters");
    if (spec.portName) {
      std::wstring text = *spec.portName;
      text.push_back(L'\0');
      parameters.SetWide("PortName", REG_SZ, text);
    }
    if (spec.rawPortName) {
      parameters.SetBytes("PortName", spec.rawPortName->first, spec.rawPortName->second);
    }
  }
  ~FixtureKeptDevice() {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, path_.c_str());
    // The device's key and its enumerator's, when nothing else is left in them.
    std::string parent = path_;
    for (int level = 0; level < 2; ++level) {
      parent.erase(parent.rfind('\\'));
      RegDeleteKeyA(HKEY_LOCAL_MACHINE, parent.c_str());
    }
  }
  FixtureKeptDevice(const FixtureKeptDevice&) = delete;
  FixtureKeptDevice& operator=(const FixtureKeptDevice&) = delete;

 private:
  std::string path_;
};

// A machine that has seen a few devices, for the tests that read it whole:
// COM1 and COM3 are plugged in (the test lists them in SERIALCOMM), COM5 and
// COM6 are kept for adapters that are not, ComDB marks COM1, COM2, COM3,
// COM5 and COM9, so COM2 and COM9 are taken with no device known and a new device
// would get COM4. Two keys hold a PortName that is malformed, and a parallel
// port holds LPT1: none of them keeps a number.
class SeenDevices {
 public:
  // What --numbers tells of it.
  static constexpr const char* kTable =
      "Number  State  Device\n"
      "COM2    taken  no device known\n"
      "COM5    kept   USB-SERIAL CH340 (1a86:7523)\n"
      "COM6    kept   USB Serial Port (0403:6015)\n"
      "COM9    taken  no device known\n"
      "A new device would get COM4\n"
      "note: the PortName of USB\\VID_10C4&PID_EA60\\0001 is longer than 64 characters: "
      "left out\n"
      "note: the PortName of USB\\VID_2341&PID_0043\\75033303031351 is REG_DWORD, not text: "
      "left out\n";

  explicit SeenDevices(std::optional<std::pair<DWORD, std::string>> database = std::pair{
                           DWORD{REG_BINARY}, ComDbBits({1, 2, 3, 5, 9})}) {
    if (database) database_ = std::make_unique<FixtureComDb>(database->first, database->second);
    const KeptDeviceSpec specs[] = {
        {"USB\\VID_0403&PID_6001\\A50285BI", L"COM3", "USB Serial Port (COM3)",
         "USB\\VID_0403&PID_6001&REV_0600"},
        {"USB\\VID_1A86&PID_7523\\5&2E0F1A&0&2", L"COM5", "USB-SERIAL CH340 (COM5)",
         "USB\\VID_1A86&PID_7523&REV_0254"},
        {"FTDIBUS\\VID_0403+PID_6015+DN05ABCDA\\0000", L"COM6", "USB Serial Port (COM6)",
         "FTDIBUS\\COMPORT&VID_0403&PID_6015"},
        {"USB\\VID_2341&PID_0043\\75033303031351", std::nullopt, "Arduino Uno (COM7)",
         "USB\\VID_2341&PID_0043&REV_0001", std::pair{DWORD{REG_DWORD}, std::string(4, '\7')}},
        {"USB\\VID_10C4&PID_EA60\\0001", std::nullopt, "CP2102 USB to UART Bridge",
         "USB\\VID_10C4&PID_EA60&REV_0100",
         std::pair{DWORD{REG_SZ}, std::string(600, 'C') + std::string(2, '\0')}},
        {"ACPI\\PNP0401\\1", L"LPT1", "Printer Port (LPT1)", "ACPI\\PNP0401"},
    };
    for (const KeptDeviceSpec& spec : specs) {
      devices_.push_back(std::make_unique<FixtureKeptDevice>(spec));
    }
  }

 private:
  std::unique_ptr<FixtureComDb> database_;
  std::vector<std::unique_ptr<FixtureKeptDevice>> devices_;
};

}  // namespace testing_support
