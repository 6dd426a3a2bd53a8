// Watching Windows' ports: the serial drivers write each port they add or
// remove into the device map, and the registry tells whoever asks when a
// key's values change.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "survey/change_signal.h"

namespace survey {

namespace {

constexpr const char* kDeviceMap = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// A machine without serial drivers has no device map yet; until one appears
// it is looked for again this often. So often, too, the watch makes sure the
// key it listens to is still there: Wine does not tell of its deletion.
constexpr DWORD kLookAgainMs = 1000;
// A burst of changes (a device with several ports) is read once, when
// nothing more comes for this long.
constexpr DWORD kQuietMs = 100;

HANDLE interrupted = nullptr;

BOOL WINAPI OnConsoleControl(DWORD) {
  if (interrupted != nullptr) SetEvent(interrupted);
  return TRUE;  // ends the watch between two lines, never inside one
}

class RegistryChangeSignal final : public ChangeSignal {
 public:
  explicit RegistryChangeSignal(Interruptions interruptions)
      : changed_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        catchesEndings_(interruptions == Interruptions::kEndTheWait),
        // A watch that leaves Ctrl-C alone waits on an event nobody sets.
        interrupted_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    if (catchesEndings_) {
      interrupted = interrupted_;
      SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    }
    Arm();
  }
  ~RegistryChangeSignal() override {
    if (catchesEndings_) {
      SetConsoleCtrlHandler(OnConsoleControl, FALSE);
      interrupted = nullptr;
    }
    CloseHandle(interrupted_);
    if (key_ != nullptr) RegCloseKey(key_);
    CloseHandle(changed_);
  }
  RegistryChangeSignal(const RegistryChangeSignal&) = delete;
  RegistryChangeSignal& operator=(const RegistryChangeSignal&) = delete;

  Wake Wait(std::optional<std::chrono::milliseconds> timeout) override {
    // The deadline on the tick count, which only goes forward; a timeout
    // below zero is none left, one beyond the tick count's range saturates.
    std::optional<ULONGLONG> deadline;
    if (timeout) {
      const ULONGLONG now = GetTickCount64();
      const auto asked = static_cast<ULONGLONG>(std::max<std::int64_t>(timeout->count(), 0));
      deadline = now + std::min(asked, std::numeric_limits<ULONGLONG>::max() - now);
    }
    for (;;) {
      // Never longer than the look-again, however far the deadline: a wait
      // is a DWORD, and Wine does not tell a watcher its key was deleted.
      DWORD wait = kLookAgainMs;
      if (deadline) {
        const ULONGLONG now = GetTickCount64();
        if (now >= *deadline) return Wake::kTimedOut;
        wait = static_cast<DWORD>(std::min<ULONGLONG>(*deadline - now, kLookAgainMs));
      }
      const HANDLE events[] = {interrupted_, changed_};
      const DWORD woke = WaitForMultipleObjects(2, events, FALSE, wait);
      if (woke == WAIT_OBJECT_0) return Wake::kInterrupted;
      if (woke == WAIT_OBJECT_0 + 1) break;
      if (LookAgain()) return Wake::kChanged;
    }
    // The rest of the burst, so that it is read once.
    do {
      Arm();
    } while (WaitForSingleObject(changed_, kQuietMs) == WAIT_OBJECT_0);
    return WaitForSingleObject(interrupted_, 0) == WAIT_OBJECT_0 ? Wake::kInterrupted
                                                                 : Wake::kChanged;
  }

 private:
  // Whether the key behind the open handle has been deleted (the last driver
  // with ports went, or someone deleted it): the handle then leads nowhere,
  // and a key made anew under the same name needs a handle of its own.
  bool KeyDeleted() const {
    return RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr) == ERROR_KEY_DELETED;
  }

  void CloseKey() {
    RegCloseKey(key_);
    key_ = nullptr;
  }

  // What the look-again finds: true when the map may have changed unseen,
  // because its key has come, or has gone (and may be back already).
  bool LookAgain() {
    if (key_ == nullptr) return Arm();
    if (!KeyDeleted()) return false;
    CloseKey();
    Arm();
    return true;
  }

  // Asks to be told of the next change; the registry tells once per asking.
  // False when there is no key to ask about.
  bool Arm() {
    ResetEvent(changed_);
    // A handle whose key was deleted is opened afresh, once: the key may
    // have been made again already.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (key_ == nullptr && RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceMap, 0,
                                           KEY_NOTIFY | KEY_QUERY_VALUE, &key_) != ERROR_SUCCESS) {
        key_ = nullptr;
        return false;
      }
      // Windows refuses to watch a deleted key; Wine watches it, and never tells.
      if (!KeyDeleted() &&
          RegNotifyChangeKeyValue(key_, FALSE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                  changed_, TRUE) == ERROR_SUCCESS) {
        return true;
      }
      CloseKey();
    }
    return false;
  }

  HANDLE changed_;
  bool catchesEndings_;
  HANDLE interrupted_;
  HKEY key_ = nullptr;
};

}  // namespace

std::unique_ptr<ChangeSignal> MakeSystemChangeSignal() {
  return std::make_unique<RegistryChangeSignal>(Interruptions::kEndTheWait);
}

std::unique_ptr<ChangeSignal> MakeWindowChangeSignal() {
  return std::make_unique<RegistryChangeSignal>(Interruptions::kLeftAlone);
}

}  // namespace survey
