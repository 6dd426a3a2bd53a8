#include <algorithm>

#include "vcl/registry.h"

namespace {

// The registry's limit on a value name, in UTF-16 units.
constexpr DWORD kLongestValueName = 16383;
// RegEnumValueA spells names in the ANSI code page, where one UTF-16 unit can
// take up to three bytes (UTF-8 as the ANSI code page).
constexpr DWORD kMaxAnsiBytesPerUnit = 3;

// A value that keeps growing while it is read is not chased for good.
constexpr int kFetchAttempts = 4;

}  // namespace

void TRegistry::SetRootKey(HKEY rootKey) {
  CloseKey();
  rootKey_ = rootKey;
}

bool TRegistry::OpenKey(const std::string& path, bool canCreate) {
  const char* subKey = path.c_str();
  if (*subKey == '\\') ++subKey;

  HKEY key = nullptr;
  const LONG result = canCreate
                          ? RegCreateKeyExA(rootKey_, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            access_, nullptr, &key, nullptr)
                          : RegOpenKeyExA(rootKey_, subKey, 0, access_, &key);
  if (result != ERROR_SUCCESS) return false;

  CloseKey();
  currentKey_ = key;
  return true;
}

void TRegistry::GetValueNames(TStringList& names) const {
  names.Clear();
  if (currentKey_ == nullptr) return;

  // Values may be added or removed while the key is listed, and the registry
  // promises no order: Wine lists values by name, so one added ahead of the
  // rest would push a value past any count taken before. The list therefore
  // runs until the registry has no more, in a buffer that holds any name; a
  // key that cannot be listed lists nothing.
  std::string buffer(kLongestValueName * kMaxAnsiBytesPerUnit + 1, '\0');
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(buffer.size());
    if (RegEnumValueA(currentKey_, index, buffer.data(), &length, nullptr, nullptr, nullptr,
                      nullptr) != ERROR_SUCCESS) {
      break;
    }
    names.Add(buffer.substr(0, length));
  }
}

std::string TRegistry::ReadString(const std::string& name) const {
  DWORD size = 0;
  if (RegQueryValueExA(currentKey_, name.c_str(), nullptr, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size == 0) {
    return {};
  }

  // The value may be rewritten between the two queries: one that grew is
  // fetched again at its new size, and one that has gone reads as missing.
  // Text may be stored without its NUL, so the length is found within the
  // bytes fetched and never beyond them.
  std::string text;
  DWORD type = REG_NONE;
  DWORD fetched = 0;
  LONG result = ERROR_MORE_DATA;
  for (int attempt = 0; result == ERROR_MORE_DATA && attempt < kFetchAttempts; ++attempt) {
    text.assign(size, '\0');
    fetched = size;
    result = RegQueryValueExA(currentKey_, name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(text.data()), &fetched);
    size = fetched;
  }
  if (result == ERROR_FILE_NOT_FOUND) return {};
  if (result != ERROR_SUCCESS) throw ERegistryException::FailedToGetData(name);
  if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryException::InvalidDataType(name);

  text.resize(std::min<std::size_t>(text.find('\0'), std::min<std::size_t>(fetched, text.size())));
  return text;
}

void TRegistry::CloseKey() {
  if (currentKey_ == nullptr) return;
  RegCloseKey(currentKey_);
  currentKey_ = nullptr;
}
