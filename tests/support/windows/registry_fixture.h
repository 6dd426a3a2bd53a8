// Registry fixtures, written straight through the Win32 API so that the code
// under test never sets up its own test.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

inline void Check(LONG result, const std::string& what) {
  if (result != ERROR_SUCCESS) {
    throw std::runtime_error(what + " failed with error " + std::to_string(result));
  }
}

// A key opened with full access, created when missing.
class FixtureKey {
 public:
  FixtureKey(HKEY root, std::string path, DWORD options = REG_OPTION_NON_VOLATILE)
      : path_(std::move(path)) {
    Check(RegCreateKeyExA(root, path_.c_str(), 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &key_,
                          nullptr),
          "creating " + path_);
  }
  ~FixtureKey() { RegCloseKey(key_); }
  FixtureKey(const FixtureKey&) = delete;
  FixtureKey& operator=(const FixtureKey&) = delete;

  HKEY Handle() const { return key_; }

  // Text with its terminating NUL, as drivers write it.
  void SetString(const std::string& name, const std::string& text) {
    SetBytes(name, REG_SZ, std::string_view(text.c_str(), text.size() + 1));
  }

  // Exactly these bytes, with this type.
  void SetBytes(const std::string& name, DWORD type, std::string_view bytes) {
    Check(RegSetValueExA(key_, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                         static_cast<DWORD>(bytes.size())),
          "writing " + name);
  }

  // UTF-16 text of this type exactly as given: nothing is added, so text can be
  // stored without its NUL, as a careless driver might.
  void SetWide(const std::string& name, DWORD type, std::wstring_view text) {
    const std::wstring wideName(name.begin(), name.end());
    Check(
        RegSetValueExW(key_, wideName.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.data()),
                       static_cast<DWORD>(text.size() * sizeof(wchar_t))),
        "writing " + name);
  }

  // Through the wide calls, which name every value as it is: the ANSI calls
  // would spell a character the code page lacks as '?' and miss the value.
  // By the counted name, as the registry's own call takes it, so that a name
  // with a NUL inside is deleted and not the one cut at its NUL.
  void DeleteAllValues() {
    using DeleteValue = LONG(WINAPI*)(HANDLE, UNICODE_STRING*);
    const auto deleteValue = reinterpret_cast<DeleteValue>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteValueKey")));
    if (deleteValue == nullptr) throw std::runtime_error("no NtDeleteValueKey");
    wchar_t name[16384];
    DWORD length = std::size(name);
    while (RegEnumValueW(key_, 0, name, &length, nullptr, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS) {
      UNICODE_STRING counted{static_cast<USHORT>(length * sizeof(wchar_t)),
                             static_cast<USHORT>(length * sizeof(wchar_t)), name};
      if (deleteValue(key_, &counted) != 0) {
        throw std::runtime_error("deleting value " + std::to_string(length) + " failed");
      }
      length = std::size(name);
    }
  }

 private:
  std::string path_;
  HKEY key_ = nullptr;
};

// The value names in the order the registry itself enumerates them.
inline std::vector<std::string> RawValueNames(HKEY key) {
  std::vector<std::string> names;
  char name[16384];
  for (DWORD index = 0;; ++index) {
    DWORD length = sizeof name;
    if (RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      return names;
    }
    names.emplace_back(name, length);
  }
}

inline constexpr const char* kSerialCommPath = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM with no values, before and after each
// test. Windows keeps the key volatile, and so does the fixture: nothing
// non-volatile can be created below HARDWARE.
class SerialCommTest : public ::testing::Test {
 protected:
  void SetUp() override { EmptyKey(); }
  void TearDown() override { EmptyKey(); }

  FixtureKey& SerialComm() { return *key_; }

  // Takes the key away altogether; the next test finds it again.
  void DeleteSerialCommKey() {
    key_.reset();
    Check(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSerialCommPath), "deleting SERIALCOMM");
  }

 private:
  void EmptyKey() {
    if (!key_) key_.emplace(HKEY_LOCAL_MACHINE, kSerialCommPath, REG_OPTION_VOLATILE);
    key_->DeleteAllValues();
  }

  std::optional<FixtureKey> key_;
};

}  // namespace testing_support
