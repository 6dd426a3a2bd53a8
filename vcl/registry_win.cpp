#include <algorithm>

#include "vcl/registry.h"
#include "vcl/wide_text_win.h"

// Names and text go through the wide calls and come out as UTF-8: the ANSI
// calls would turn every character the ANSI code page lacks into '?', and a
// value named so could then be neither shown nor read.

namespace {

// The registry's limit on a value name, in UTF-16 units.
constexpr DWORD kLongestValueName = 16383;

// A value that keeps growing while it is read is not chased for good.
constexpr int kFetchAttempts = 4;

}  // namespace

void TRegistry::SetRootKey(HKEY rootKey) {
  CloseKey();
  rootKey_ = rootKey;
}

bool TRegistry::OpenKey(const std::string& path, bool canCreate) {
  const std::wstring widePath = vcl::WideFromUtf8(path);
  const wchar_t* subKey = widePath.c_str();
  if (*subKey == L'\\') ++subKey;

  HKEY key = nullptr;
  const LONG result = canCreate
                          ? RegCreateKeyExW(rootKey_, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            access_, nullptr, &key, nullptr)
                          : RegOpenKeyExW(rootKey_, subKey, 0, access_, &key);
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
  std::wstring buffer(kLongestValueName + 1, L'\0');
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(buffer.size());
    if (RegEnumValueW(currentKey_, index, buffer.data(), &length, nullptr, nullptr, nullptr,
                      nullptr) != ERROR_SUCCESS) {
      break;
    }
    names.Add(vcl::Utf8FromWide(std::wstring_view(buffer.data(), length)));
  }
}

std::string TRegistry::ReadString(const std::string& name) const {
  const std::wstring wideName = vcl::WideFromUtf8(name);
  DWORD size = 0;
  if (RegQueryValueExW(currentKey_, wideName.c_str(), nullptr, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size == 0) {
    return {};
  }

  // The value may be rewritten between the two queries: one that grew is
  // fetched again at its new size, and one that has gone reads as missing.
  // Text may be stored without its NUL, so the length is found within the
  // bytes fetched and never beyond them; an odd last byte is no character.
  std::wstring text;
  DWORD type = REG_NONE;
  DWORD fetched = 0;
  LONG result = ERROR_MORE_DATA;
  for (int attempt = 0; result == ERROR_MORE_DATA && attempt < kFetchAttempts; ++attempt) {
    text.assign(size / sizeof(wchar_t) + 1, L'\0');
    fetched = size;
    result = RegQueryValueExW(currentKey_, wideName.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(text.data()), &fetched);
    size = fetched;
  }
  if (result == ERROR_FILE_NOT_FOUND) return {};
  if (result != ERROR_SUCCESS) throw ERegistryException::FailedToGetData(name);
  if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryException::InvalidDataType(name);

  const std::size_t units = std::min<std::size_t>(fetched / sizeof(wchar_t), text.size());
  return vcl::Utf8FromWide(std::wstring_view(text.data(), std::min(text.find(L'\0'), units)));
}

void TRegistry::CloseKey() {
  if (currentKey_ == nullptr) return;
  RegCloseKey(currentKey_);
  currentKey_ = nullptr;
}
