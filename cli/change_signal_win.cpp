// Watching Windows' ports: the serial drivers write each port they add or
// remove into the device map, and the registry tells whoever asks when a
// key's values change.
#include <windows.h>

#include "cli/change_signal.h"

namespace cli {

namespace {

constexpr const char* kDeviceMap = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// A machine without serial drivers has no device map yet; until one appears
// it is looked for again this often.
constexpr DWORD kLookAgainMs = 1000;
// A burst of changes (a device with several ports) is read once, when
// nothing more comes for this long.
constexpr DWORD kQuietMs = 100;

HANDLE interrupted = nullptr;

BOOL WINAPI OnConsoleControl(DWORD) {
  SetEvent(interrupted);
  return TRUE;  // ends the watch between two lines, never inside one
}

class RegistryChangeSignal final : public ChangeSignal {
 public:
  RegistryChangeSignal() : changed_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    interrupted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    Arm();
  }
  ~RegistryChangeSignal() override {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    if (key_ != nullptr) RegCloseKey(key_);
    CloseHandle(changed_);
  }
  RegistryChangeSignal(const RegistryChangeSignal&) = delete;
  RegistryChangeSignal& operator=(const RegistryChangeSignal&) = delete;

  Wake Wait(std::optional<std::chrono::milliseconds> timeout) override {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
      DWORD wait = INFINITE;
      if (timeout) {
        const ULONGLONG spent = GetTickCount64() - start;
        const auto total = static_cast<ULONGLONG>(timeout->count());
        if (spent >= total) return Wake::kTimedOut;
        wait = static_cast<DWORD>(total - spent);
      }
      if (key_ == nullptr && (wait == INFINITE || wait > kLookAgainMs)) wait = kLookAgainMs;
      const HANDLE events[] = {interrupted, changed_};
      const DWORD woke = WaitForMultipleObjects(2, events, FALSE, wait);
      if (woke == WAIT_OBJECT_0) return Wake::kInterrupted;
      if (woke == WAIT_OBJECT_0 + 1) break;
      // A device map that was missing may be there now: tell, and listen.
      if (key_ == nullptr && Arm()) return Wake::kChanged;
    }
    // The rest of the burst, so that it is read once.
    do {
      Arm();
    } while (WaitForSingleObject(changed_, kQuietMs) == WAIT_OBJECT_0);
    return WaitForSingleObject(interrupted, 0) == WAIT_OBJECT_0 ? Wake::kInterrupted
                                                                : Wake::kChanged;
  }

 private:
  // Asks to be told of the next change; the registry tells once per asking.
  bool Arm() {
    ResetEvent(changed_);
    if (key_ == nullptr &&
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceMap, 0, KEY_NOTIFY, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
      return false;
    }
    const LONG result = RegNotifyChangeKeyValue(
        key_, FALSE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, changed_, TRUE);
    if (result != ERROR_SUCCESS) {
      // The key went (the last driver with it): look for it again.
      RegCloseKey(key_);
      key_ = nullptr;
      return false;
    }
    return true;
  }

  HANDLE changed_;
  HKEY key_ = nullptr;
};

}  // namespace

std::unique_ptr<ChangeSignal> MakeSystemChangeSignal() {
  return std::make_unique<RegistryChangeSignal>();
}

}  // namespace cli
