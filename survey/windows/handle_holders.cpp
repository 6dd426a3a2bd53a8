#include "survey/windows/handle_holders.h"

#include <windows.h>
// clang-format off
#include <sddl.h>
// clang-format on
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cwchar>
#include <memory>

#include "survey/windows/device_map.h"

namespace survey::windows_ports {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string Utf8(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr,
                      nullptr);
  return utf8;
}

// The extended handle table (information class 64): handle values and pids
// at full width, where the older class cuts them to 16 bits. The layout is
// the one the system documents for SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX.
constexpr int kExtendedHandleInformation = 64;
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

struct HandleEntry {
  void* object;
  ULONG_PTR pid;
  ULONG_PTR handle;
  ULONG grantedAccess;
  USHORT creatorBackTraceIndex;
  USHORT objectTypeIndex;
  ULONG attributes;
  ULONG reserved;
};

struct HandleTable {
  ULONG_PTR count;
  ULONG_PTR reserved;
  // The entries follow.
};

using QuerySystemInformation = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
using QueryObject = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);

// A system that keeps more handles than this has more wrong with it than a
// busy port.
constexpr ULONG kLargestTable = 256u << 20;

struct CloseOnExit {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, CloseOnExit>;

// The image's file name alone (putty.exe): the name Task Manager shows.
std::string ImageNameOf(HANDLE process) {
  wchar_t path[MAX_PATH * 4];
  DWORD length = static_cast<DWORD>(std::size(path));
  if (!QueryFullProcessImageNameW(process, 0, path, &length)) return {};
  std::wstring_view full(path, length);
  const std::size_t slash = full.find_last_of(L"\\/");
  if (slash != std::wstring_view::npos) full.remove_prefix(slash + 1);
  return Utf8(full.data(), full.size());
}

// The account the process runs as ("alice"), as Task Manager names it: its
// token's user; the account's SID where no name is known for it, "unknown"
// where the token cannot be read.
std::string UserOf(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return "unknown";
  const OwnedHandle ownedToken(token);
  alignas(TOKEN_USER) std::byte buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD length = 0;
  if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length)) return "unknown";
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer)->User.Sid;
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameLength = static_cast<DWORD>(std::size(name));
  DWORD domainLength = static_cast<DWORD>(std::size(domain));
  SID_NAME_USE use{};
  if (LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use)) {
    return Utf8(name, nameLength);
  }
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "unknown";
  std::string shown = Utf8(text, wcslen(text));
  LocalFree(text);
  return shown;
}

// A handle's object name, read into `buffer`; empty when it has none.
std::string ObjectNameOf(QueryObject queryObject, HANDLE handle, std::vector<std::byte>& buffer) {
  ULONG returned = 0;
  if (queryObject(handle, ObjectNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                  &returned) != 0) {
    return {};
  }
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  if (name->Buffer == nullptr) return {};
  const std::size_t length =
      std::min<std::size_t>(name->Length, buffer.size() - sizeof(UNICODE_STRING)) / sizeof(wchar_t);
  return Utf8(name->Buffer, length);
}

// Naming the copied handles. A query about a file opened for synchronous I/O
// waits until no other thread of its owner is in a call on it, and a terminal
// program may wait in ReadFile on its port for ever; so the handles are named
// on workers, all at once, with one deadline for the pass. A copy is a handle
// on the owner's own open port: while we hold it, the port stays open after
// its owner closes it. So at the deadline the scan takes back and closes every
// copy not yet named, hung queries' included (the query holds the object, not
// the handle, and comes back when the owner's call does).
struct NamingSlot {
  // Whoever exchanges it for null owns the copy, and closes it.
  std::atomic<HANDLE> handle{nullptr};
  std::string name;
  std::atomic<bool> named{false};  // name is written, by the worker that owned it
};

struct NamingJob {
  HandleNameQuery query;
  std::size_t count = 0;
  std::unique_ptr<NamingSlot[]> slots;
  std::atomic<std::size_t> next{0};     // the first slot no worker has taken up
  std::atomic<std::size_t> unnamed{0};  // slots not yet named
  std::atomic<bool> over{false};        // the deadline has passed
  HANDLE allNamed = nullptr;            // set when unnamed reaches 0
  ~NamingJob() {
    if (allNamed != nullptr) CloseHandle(allNamed);
  }
};

constexpr DWORD kNamingDeadlineMs = 2000;
// Workers a pass starts with; while names stop coming and handles wait, one
// more is started each time this much has passed, up to the most.
constexpr std::size_t kFirstWorkers = 4;
constexpr DWORD kStalledMs = 100;
constexpr std::size_t kMostWorkers = 64;

DWORD WINAPI NamingWorker(void* parameter) {
  const std::unique_ptr<std::shared_ptr<NamingJob>> owned(
      static_cast<std::shared_ptr<NamingJob>*>(parameter));
  NamingJob& job = **owned;
  while (!job.over.load()) {
    const std::size_t i = job.next.fetch_add(1);
    if (i >= job.count) break;
    NamingSlot& slot = job.slots[i];
    // The scan may take a copy back before its query begins; such a slot is
    // passed over. (Taken back between this load and the query, the handle is
    // at worst asked about once more, never closed.)
    const HANDLE handle = slot.handle.load();
    if (handle == nullptr) continue;
    std::string name = job.query(handle);
    // Still ours? If the scan took it back meanwhile, it has closed it, and
    // the pass is over: this worker leaves the value alone, and goes.
    if (slot.handle.exchange(nullptr) != handle) break;
    slot.name = std::move(name);
    slot.named.store(true);
    CloseHandle(handle);
    if (job.unnamed.fetch_sub(1) == 1) SetEvent(job.allNamed);
  }
  return 0;
}

bool StartNamingWorker(const std::shared_ptr<NamingJob>& job) {
  auto* parameter = new std::shared_ptr<NamingJob>(job);
  const HANDLE worker = CreateThread(nullptr, 0, NamingWorker, parameter, 0, nullptr);
  if (worker == nullptr) {
    delete parameter;
    return false;
  }
  CloseHandle(worker);
  return true;
}

}  // namespace

HandleNames NameHandles(std::vector<HANDLE> handles, HandleNameQuery query, HANDLE deadline) {
  HandleNames result;
  result.names.resize(handles.size());
  if (handles.empty()) return result;

  auto job = std::make_shared<NamingJob>();
  job->query = std::move(query);
  job->count = handles.size();
  job->slots = std::make_unique<NamingSlot[]>(handles.size());
  for (std::size_t i = 0; i < handles.size(); ++i) job->slots[i].handle.store(handles[i]);
  job->unnamed.store(handles.size());
  job->allNamed = CreateEventW(nullptr, TRUE, FALSE, nullptr);

  std::size_t workers = 0;
  if (job->allNamed != nullptr) {
    while (workers < std::min(kFirstWorkers, handles.size()) && StartNamingWorker(job)) ++workers;
  }
  // Without a worker nothing is named: every copy is closed unnamed.
  const ULONGLONG end = GetTickCount64() + kNamingDeadlineMs;
  std::size_t unnamedBefore = job->unnamed.load();
  while (workers > 0) {
    DWORD wait = kStalledMs;
    if (deadline == nullptr) {
      const ULONGLONG now = GetTickCount64();
      if (now >= end) break;
      wait = static_cast<DWORD>(std::min<ULONGLONG>(end - now, kStalledMs));
    }
    const HANDLE events[] = {job->allNamed, deadline};
    const DWORD woke = WaitForMultipleObjects(deadline != nullptr ? 2 : 1, events, FALSE, wait);
    if (woke != WAIT_TIMEOUT) break;  // all named, the deadline, or a failed wait
    // No name came, and handles wait for a worker: every worker may be stuck.
    const std::size_t unnamed = job->unnamed.load();
    if (unnamed == unnamedBefore && job->next.load() < job->count && workers < kMostWorkers &&
        StartNamingWorker(job)) {
      ++workers;
    }
    unnamedBefore = unnamed;
  }

  job->over.store(true);
  for (std::size_t i = 0; i < job->count; ++i) {
    NamingSlot& slot = job->slots[i];
    if (const HANDLE handle = slot.handle.exchange(nullptr); handle != nullptr) {
      CloseHandle(handle);
      result.stalled.push_back(i);
      continue;
    }
    // Its worker owns it: the name follows at once.
    while (!slot.named.load()) SwitchToThread();
    result.names[i] = std::move(slot.name);
  }
  return result;
}

namespace {

// The whole table, grown until it fits.
std::vector<std::byte> ReadHandleTable(QuerySystemInformation query, std::string& failure) {
  std::vector<std::byte> table(1u << 20);
  for (;;) {
    ULONG needed = 0;
    const NTSTATUS status =
        query(kExtendedHandleInformation, table.data(), static_cast<ULONG>(table.size()), &needed);
    if (status == 0) {
      table.resize(std::min<std::size_t>(needed != 0 ? needed : table.size(), table.size()));
      return table;
    }
    if (status != kInfoLengthMismatch || table.size() >= kLargestTable) {
      failure = "the system handle table could not be read";
      return {};
    }
    // Handles come and go between two calls: ask for some room to spare.
    const std::size_t next = std::max<std::size_t>(table.size() * 2, needed + (needed >> 3));
    table.assign(std::min<std::size_t>(next, kLargestTable), std::byte{});
  }
}

// The object type number of files, learnt from a file handle of our own; 0
// when the table does not tell it (then every handle is looked at).
USHORT FileTypeIndex(const HandleEntry* entries, std::size_t count, DWORD self, HANDLE own) {
  for (std::size_t i = 0; i < count; ++i) {
    if (entries[i].pid == self && entries[i].handle == reinterpret_cast<ULONG_PTR>(own)) {
      return entries[i].objectTypeIndex;
    }
  }
  return 0;
}

}  // namespace

bool NamesDevice(std::string_view handleName, std::string_view deviceName) {
  if (deviceName.empty() || handleName.empty()) return false;
  std::string full;
  if (deviceName.front() != '\\') {
    full = "\\Device\\" + std::string(deviceName);
    deviceName = full;
  }
  if (handleName.size() > deviceName.size() && handleName[deviceName.size()] == '\\') {
    handleName = handleName.substr(0, deviceName.size());
  }
  return SameIgnoringCase(handleName, deviceName);
}

HandleHolders::HandleHolders(std::vector<OpenHandle> handles,
                             std::map<unsigned long, std::string> images, int unseen,
                             std::string failure, std::map<unsigned long, std::string> users)
    : handles_(std::move(handles)),
      images_(std::move(images)),
      unseen_(unseen),
      failure_(std::move(failure)),
      users_(std::move(users)) {}

std::vector<PortHolder> HandleHolders::HoldersOf(std::string_view deviceName) const {
  std::set<unsigned long> pids;
  for (const OpenHandle& handle : handles_) {
    if (NamesDevice(handle.name, deviceName)) pids.insert(handle.pid);
  }
  std::vector<PortHolder> holders;
  for (const unsigned long pid : pids) {
    const auto image = images_.find(pid);
    const auto user = users_.find(pid);
    holders.push_back({static_cast<int>(pid),
                       image != images_.end() ? image->second : std::string(), HoldKind::kOpen,
                       user != users_.end() ? user->second : std::string()});
  }
  // Where a holder was named, the processes we could not look into are no
  // likelier to hold the port than any other; the pass's note says so.
  if (holders.empty() && (unseen_ > 0 || !failure_.empty())) {
    holders.push_back({std::nullopt, {}, HoldKind::kUnknown});
  }
  return holders;
}

HandleHolders HandleHolders::Scan(unsigned long self) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto query = ntdll ? reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void*>(
                                 GetProcAddress(ntdll, "NtQuerySystemInformation")))
                           : nullptr;
  const auto queryObject = ntdll ? reinterpret_cast<QueryObject>(reinterpret_cast<void*>(
                                       GetProcAddress(ntdll, "NtQueryObject")))
                                 : nullptr;
  if (query == nullptr || queryObject == nullptr) {
    return {{}, {}, 0, "the system handle table cannot be read on this system"};
  }

  // A file handle of our own, open while the table is read, shows which
  // entries are files.
  const HANDLE nul = CreateFileW(L"NUL", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  const OwnedHandle own(nul != INVALID_HANDLE_VALUE ? nul : nullptr);
  std::string failure;
  const std::vector<std::byte> table = ReadHandleTable(query, failure);
  if (table.size() < sizeof(HandleTable)) return {{}, {}, 0, failure};
  const auto* header = reinterpret_cast<const HandleTable*>(table.data());
  const auto* entries = reinterpret_cast<const HandleEntry*>(table.data() + sizeof(HandleTable));
  // The count is the system's word; the entries are what fits in the bytes.
  const std::size_t count = std::min<std::size_t>(
      header->count, (table.size() - sizeof(HandleTable)) / sizeof(HandleEntry));
  const USHORT fileType = own ? FileTypeIndex(entries, count, self, own.get()) : 0;

  std::vector<HANDLE> copies;
  std::vector<unsigned long> owners;  // of each copy
  int unseen = 0;
  std::map<unsigned long, OwnedHandle> processes;
  std::set<unsigned long> refused;
  for (std::size_t i = 0; i < count; ++i) {
    const HandleEntry& entry = entries[i];
    const auto pid = static_cast<unsigned long>(entry.pid);
    if (pid == self || pid == 0) continue;
    if (fileType != 0 && entry.objectTypeIndex != fileType) continue;
    if (refused.count(pid) != 0) continue;
    // Each process is opened once, wherever its handles stand in the table.
    auto process = processes.find(pid);
    if (process == processes.end()) {
      HANDLE opened =
          OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
      if (opened == nullptr) {
        // Gone since the table was read, or not ours to look into: only the
        // latter may hold the port.
        if (GetLastError() != ERROR_INVALID_PARAMETER) ++unseen;
        refused.insert(pid);
        continue;
      }
      process = processes.emplace(pid, OwnedHandle(opened)).first;
    }
    HANDLE copy = nullptr;
    if (DuplicateHandle(process->second.get(), reinterpret_cast<HANDLE>(entry.handle),
                        GetCurrentProcess(), &copy, 0, FALSE, 0)) {
      copies.push_back(copy);
      owners.push_back(pid);
    }
  }

  HandleNames named = NameHandles(std::move(copies), [queryObject](HANDLE handle) {
    // Only character devices are named: serial ports are among them, and
    // the kinds whose queries are known to hang (pipes) are not.
    if (GetFileType(handle) != FILE_TYPE_CHAR) return std::string();
    // An object name is a UNICODE_STRING, at most 64 KiB of text.
    std::vector<std::byte> buffer(sizeof(UNICODE_STRING) + 65536);
    return ObjectNameOf(queryObject, handle, buffer);
  });
  std::vector<std::string>& names = named.names;
  std::set<unsigned long> unnamed;
  for (const std::size_t i : named.stalled) unnamed.insert(owners[i]);
  unseen += static_cast<int>(unnamed.size());

  std::vector<OpenHandle> handles;
  std::map<unsigned long, std::string> images;
  std::map<unsigned long, std::string> users;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    const unsigned long pid = owners[i];
    if (images.count(pid) == 0) {
      images.emplace(pid, ImageNameOf(processes.at(pid).get()));
      users.emplace(pid, UserOf(processes.at(pid).get()));
    }
    handles.push_back({pid, std::move(names[i])});
  }
  return {std::move(handles), std::move(images), unseen, std::move(failure), std::move(users)};
}

std::vector<PortHolder> PortHolderFinder::HoldersOf(const std::string& portName) {
  if (!locations_) {
    locations_.emplace();
    RegistryDeviceMap map;
    if (map.Open()) {
      TStringList names;
      map.GetValueNames(names);
      for (int i = 0; i < names.Count(); ++i) {
        locations_->emplace(UpperAscii(map.ReadString(names[i])), names[i]);
      }
      map.Close();
    }
  }
  if (!scan_) scan_ = HandleHolders::Scan(GetCurrentProcessId());

  std::vector<PortHolder> holders;
  const auto [first, last] = locations_->equal_range(UpperAscii(portName));
  for (auto location = first; location != last; ++location) {
    for (PortHolder& holder : scan_->HoldersOf(location->second)) {
      if (holder.how == HoldKind::kUnknown) continue;
      if (std::find(holders.begin(), holders.end(), holder) == holders.end()) {
        holders.push_back(std::move(holder));
      }
    }
  }
  // Told once, last, where nobody was named, and also for a port Windows
  // has not registered.
  if (holders.empty() && (scan_->UnseenProcesses() > 0 || !scan_->Failure().empty())) {
    holders.push_back({std::nullopt, {}, HoldKind::kUnknown});
  }
  return holders;
}

void PortHolderFinder::Reset() {
  locations_.reset();
  scan_.reset();
}

}  // namespace survey::windows_ports
