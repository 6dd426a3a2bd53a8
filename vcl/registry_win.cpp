#include <winternl.h>

#include <algorithm>
#include <vector>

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

// The registry's own call, which takes a name as a counted string: the only
// way to read a value whose name holds a NUL.
extern "C" NTSTATUS NTAPI NtQueryValueKey(HANDLE key, PUNICODE_STRING name, int informationClass,
                                          PVOID information, ULONG length, PULONG resultLength);
constexpr int kKeyValuePartialInformation = 2;
constexpr NTSTATUS kObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034L);
constexpr NTSTATUS kBufferOverflow = static_cast<NTSTATUS>(0x80000005L);
constexpr NTSTATUS kBufferTooSmall = static_cast<NTSTATUS>(0xC0000023L);

struct PartialInformation {
  ULONG titleIndex;
  ULONG type;
  ULONG dataLength;
  // The data follows.
};

// RegQueryValueExW's answer, for a name that may hold NULs.
LONG QueryValue(HKEY key, const std::wstring& name, DWORD* type, BYTE* data, DWORD* size) {
  if (name.find(L'\0') == std::wstring::npos) {
    return RegQueryValueExW(key, name.c_str(), nullptr, type, data, size);
  }
  if (name.size() * sizeof(wchar_t) > 0xFFFE) return ERROR_FILE_NOT_FOUND;
  std::wstring counted = name;
  UNICODE_STRING unicodeName{};
  unicodeName.Buffer = counted.data();
  unicodeName.Length = unicodeName.MaximumLength =
      static_cast<USHORT>(counted.size() * sizeof(wchar_t));
  const DWORD room = data != nullptr ? *size : 0;
  std::vector<BYTE> answer(sizeof(PartialInformation) + room);
  ULONG needed = 0;
  const NTSTATUS status =
      NtQueryValueKey(key, &unicodeName, kKeyValuePartialInformation, answer.data(),
                      static_cast<ULONG>(answer.size()), &needed);
  if (status == kObjectNameNotFound) return ERROR_FILE_NOT_FOUND;
  if (status != 0 && status != kBufferOverflow && status != kBufferTooSmall) {
    return ERROR_ACCESS_DENIED;
  }
  PartialInformation header{};
  std::copy_n(answer.data(), std::min(answer.size(), sizeof header),
              reinterpret_cast<BYTE*>(&header));
  if (status != 0) {
    // Only the header fitted: its length is the data's, or the size needed.
    *size = header.dataLength != 0
                ? header.dataLength
                : static_cast<DWORD>(needed - std::min<ULONG>(needed, sizeof header));
    if (type != nullptr) *type = header.type;
    return data != nullptr ? ERROR_MORE_DATA : ERROR_SUCCESS;
  }
  if (type != nullptr) *type = header.type;
  *size = header.dataLength;
  if (data != nullptr) {
    if (header.dataLength > room) return ERROR_MORE_DATA;
    std::copy_n(answer.data() + sizeof header, header.dataLength, data);
  }
  return ERROR_SUCCESS;
}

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
  if (result != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(result));
    return false;
  }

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
  // Each name is kept as the registry holds it too, to read its value by:
  // its UTF-8 spelling may have lost a lone surrogate to U+FFFD, and a NUL
  // inside it would end it for RegQueryValueExW.
  listed_.clear();
  nextRead_ = 0;
  std::wstring buffer(kLongestValueName + 1, L'\0');
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(buffer.size());
    if (RegEnumValueW(currentKey_, index, buffer.data(), &length, nullptr, nullptr, nullptr,
                      nullptr) != ERROR_SUCCESS) {
      break;
    }
    std::wstring held(buffer.data(), length);
    std::string shown = vcl::Utf8FromWide(held);
    names.Add(shown);
    listed_.push_back({std::move(shown), std::move(held)});
  }
}

std::wstring TRegistry::HeldName(const std::string& name) const {
  // Searched from after the last one read, so that names spelled alike are
  // read in turn as they were listed.
  for (std::size_t step = 0; step < listed_.size(); ++step) {
    const std::size_t at = (nextRead_ + step) % listed_.size();
    if (listed_[at].shown != name) continue;
    nextRead_ = at + 1;
    return listed_[at].held;
  }
  return vcl::WideFromUtf8(name);
}

std::string TRegistry::ReadString(const std::string& name) const {
  const std::wstring wideName = HeldName(name);
  DWORD size = 0;
  if (QueryValue(currentKey_, wideName, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0) {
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
    result =
        QueryValue(currentKey_, wideName, &type, reinterpret_cast<BYTE*>(text.data()), &fetched);
    size = fetched;
  }
  if (result == ERROR_FILE_NOT_FOUND) return {};
  if (result != ERROR_SUCCESS) throw ERegistryException::FailedToGetData(name);
  if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryException::InvalidDataType(name);

  const std::size_t units = std::min<std::size_t>(fetched / sizeof(wchar_t), text.size());
  return vcl::Utf8FromWide(std::wstring_view(text.data(), std::min(text.find(L'\0'), units)));
}

void TRegistry::CloseKey() {
  listed_.clear();
  nextRead_ = 0;
  if (currentKey_ == nullptr) return;
  RegCloseKey(currentKey_);
  currentKey_ = nullptr;
}
