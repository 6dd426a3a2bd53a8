#include "survey/windows/device_map.h"

#include <winternl.h>

#include <algorithm>
#include <string_view>

#include "survey/windows/wide_text.h"

// Names and text go through the wide calls and come out as UTF-8: the ANSI
// calls would turn every character the ANSI code page lacks into '?', and a
// value named so could then be neither shown nor read.

namespace survey {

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

// Every value name, as the registry holds it. Values may be added or
// removed while the key is listed, and the registry promises no order: Wine
// lists values by name, so one added ahead of the rest would push a value
// past any count taken before. The list therefore runs until the registry
// has no more, in a buffer that holds any name; a key that cannot be listed
// lists nothing.
std::vector<std::wstring> HeldNames(HKEY key) {
  std::vector<std::wstring> names;
  std::wstring buffer(kLongestValueName + 1, L'\0');
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(buffer.size());
    if (RegEnumValueW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      return names;
    }
    names.emplace_back(buffer.data(), length);
  }
}

// The value's data as text, ending at its first NUL or at the end of the
// data, whichever comes first; empty when the value is missing or holds no
// data. REG_EXPAND_SZ comes back unexpanded.
void ReadText(HKEY key, const std::wstring& name, DeviceMapEntry& entry) {
  DWORD size = 0;
  if (QueryValue(key, name, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0) return;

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
    result = QueryValue(key, name, &type, reinterpret_cast<BYTE*>(text.data()), &fetched);
    size = fetched;
  }
  if (result == ERROR_FILE_NOT_FOUND) return;
  if (result != ERROR_SUCCESS) {
    entry.read = DeviceMapEntry::Read::kUnfetchable;
    return;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    entry.read = DeviceMapEntry::Read::kNotText;
    return;
  }
  const std::size_t units = std::min<std::size_t>(fetched / sizeof(wchar_t), text.size());
  entry.data = Utf8FromWide(std::wstring_view(text.data(), std::min(text.find(L'\0'), units)));
}

}  // namespace

// Read access only: Windows refuses a standard user write access to
// HKEY_LOCAL_MACHINE, so asking for more would make every user but an
// administrator see "Open NG!!".
RegistryDeviceMap::RegistryDeviceMap(std::string keyPath) : keyPath_(std::move(keyPath)) {}

bool RegistryDeviceMap::Open() {
  Close();
  const std::wstring path = WideFromUtf8(keyPath_);
  const wchar_t* subKey = path.c_str();
  if (*subKey == L'\\') ++subKey;
  const LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key_);
  if (result == ERROR_SUCCESS) return true;
  key_ = nullptr;
  openError_ = static_cast<unsigned long>(result);
  return false;
}

std::string RegistryDeviceMap::OpenProblem() const {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, openError_, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring_view reason(text != nullptr ? text : L"", length);
  // The system's sentence ends its line; ours goes on.
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r')) {
    reason.remove_suffix(1);
  }
  std::string problem = "HKEY_LOCAL_MACHINE" + keyPath_ + ": ";
  problem += reason.empty() ? "error " + std::to_string(openError_) : Utf8FromWide(reason);
  if (text != nullptr) LocalFree(text);
  return problem;
}

std::vector<DeviceMapEntry> RegistryDeviceMap::Entries() {
  std::vector<DeviceMapEntry> entries;
  if (key_ == nullptr) return entries;
  // Listed first, then read, each by the name the registry holds: its UTF-8
  // spelling may have lost a lone surrogate to U+FFFD, and a NUL inside it
  // would end it for RegQueryValueExW.
  for (const std::wstring& held : HeldNames(key_)) {
    DeviceMapEntry entry;
    entry.heldName.assign(held.begin(), held.end());
    entry.name = Utf8FromWide(held);
    entries.push_back(std::move(entry));
  }
  for (DeviceMapEntry& entry : entries) {
    ReadText(key_, std::wstring(entry.heldName.begin(), entry.heldName.end()), entry);
  }
  return entries;
}

void RegistryDeviceMap::Close() {
  if (key_ == nullptr) return;
  RegCloseKey(key_);
  key_ = nullptr;
}

}  // namespace survey
