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
#include <mutex>
#include <set>

#include "survey/ascii_case.h"
#include "survey/windows/wide_text.h"

namespace survey::windows_ports {
namespace {

std::string Utf8(const wchar_t* text, std::size_t length) {
  return Utf8FromWide(std::wstring_view(text, length));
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
  std::atomic<bool> named{false};   // name is written, by the worker that owned it
  std::atomic<bool> asking{false};  // a worker is, or is about to be, in its query
  std::optional<HandleOrigin> origin;
  // Under the stuck queries' lock: its query outlived the naming, and has
  // not come back yet; or it has come back.
  bool stuck = false;
  bool back = false;
};

// The queries, of every naming in the process, that were still out when
// their naming ended, and the workers alive. A query that never comes back
// keeps its worker for good, so a handle whose query is out is not asked
// again, and the workers are counted across namings. Never destroyed: a
// stuck worker may come back while the program ends.
struct StuckQueries {
  std::mutex lock;
  std::multiset<HandleOrigin> origins;
  std::atomic<std::size_t> workers{0};
};

StuckQueries& Stuck() {
  static StuckQueries* const stuck = new StuckQueries;
  return *stuck;
}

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

// A query that came back after its naming ended.
void CameBack(NamingSlot& slot) {
  StuckQueries& stuck = Stuck();
  const std::lock_guard<std::mutex> hold(stuck.lock);
  slot.back = true;
  if (slot.stuck && slot.origin) stuck.origins.erase(stuck.origins.find(*slot.origin));
}

DWORD WINAPI NamingWorker(void* parameter) {
  const std::unique_ptr<std::shared_ptr<NamingJob>> owned(
      static_cast<std::shared_ptr<NamingJob>*>(parameter));
  NamingJob& job = **owned;
  while (!job.over.load()) {
    const std::size_t i = job.next.fetch_add(1);
    if (i >= job.count) break;
    NamingSlot& slot = job.slots[i];
    // Said before the handle is taken up, so that a scan that takes the copy
    // back after this sees that its query may be out.
    slot.asking.store(true);
    // The scan may take a copy back before its query begins; such a slot is
    // passed over. (Taken back between this load and the query, the handle is
    // at worst asked about once more, never closed.)
    const HANDLE handle = slot.handle.load();
    if (handle == nullptr) {
      CameBack(slot);
      continue;
    }
    std::string name = job.query(handle);
    // Still ours? If the scan took it back meanwhile, it has closed it, and
    // the pass is over: this worker leaves the value alone, and goes.
    if (slot.handle.exchange(nullptr) != handle) {
      CameBack(slot);
      break;
    }
    slot.name = std::move(name);
    slot.named.store(true);
    CloseHandle(handle);
    if (job.unnamed.fetch_sub(1) == 1) SetEvent(job.allNamed);
  }
  Stuck().workers.fetch_sub(1);
  return 0;
}

// Starts one more worker, unless the process has as many as it may.
bool StartNamingWorker(const std::shared_ptr<NamingJob>& job) {
  std::atomic<std::size_t>& workers = Stuck().workers;
  for (std::size_t alive = workers.load();;) {
    if (alive >= kMostNamingWorkers) return false;
    if (workers.compare_exchange_weak(alive, alive + 1)) break;
  }
  auto* parameter = new std::shared_ptr<NamingJob>(job);
  const HANDLE worker = CreateThread(nullptr, 0, NamingWorker, parameter, 0, nullptr);
  if (worker == nullptr) {
    delete parameter;
    workers.fetch_sub(1);
    return false;
  }
  CloseHandle(worker);
  return true;
}

}  // namespace

HandleNames NameHandles(std::vector<HANDLE> handles, HandleNameQuery query, HANDLE deadline,
                        std::vector<HandleOrigin> origins) {
  HandleNames result;
  result.names.resize(handles.size());
  if (handles.empty()) return result;

  auto job = std::make_shared<NamingJob>();
  job->query = std::move(query);
  job->count = handles.size();
  job->slots = std::make_unique<NamingSlot[]>(handles.size());
  std::size_t waiting = 0;
  {
    StuckQueries& stuck = Stuck();
    const std::lock_guard<std::mutex> hold(stuck.lock);
    for (std::size_t i = 0; i < handles.size(); ++i) {
      NamingSlot& slot = job->slots[i];
      if (i < origins.size()) slot.origin = origins[i];
      // Its query from an earlier naming is still out: asking again would
      // only hang one more worker.
      if (slot.origin && stuck.origins.count(*slot.origin) != 0) {
        CloseHandle(handles[i]);
        slot.named.store(true);
        result.stalled.push_back(i);
        continue;
      }
      slot.handle.store(handles[i]);
      ++waiting;
    }
  }
  job->unnamed.store(waiting);
  if (waiting == 0) return result;
  job->allNamed = CreateEventW(nullptr, TRUE, FALSE, nullptr);

  std::size_t workers = 0;
  if (job->allNamed != nullptr) {
    while (workers < std::min(kFirstWorkers, waiting) && StartNamingWorker(job)) ++workers;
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
    if (unnamed == unnamedBefore && job->next.load() < job->count && StartNamingWorker(job)) {
      ++workers;
    }
    unnamedBefore = unnamed;
  }

  job->over.store(true);
  StuckQueries& stuck = Stuck();
  for (std::size_t i = 0; i < job->count; ++i) {
    NamingSlot& slot = job->slots[i];
    if (const HANDLE handle = slot.handle.exchange(nullptr); handle != nullptr) {
      CloseHandle(handle);
      result.stalled.push_back(i);
      // Its query may be out for good: until it comes back, no later naming
      // asks about the same handle.
      const std::lock_guard<std::mutex> hold(stuck.lock);
      if (slot.asking.load() && !slot.back && slot.origin) {
        slot.stuck = true;
        stuck.origins.insert(*slot.origin);
      }
      continue;
    }
    // Its worker owns it: the name follows at once.
    while (!slot.named.load()) SwitchToThread();
    result.names[i] = std::move(slot.name);
  }
  std::sort(result.stalled.begin(), result.stalled.end());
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
  return SameIgnoringAsciiCase(handleName, deviceName);
}

HandleHolders::HandleHolders(std::vector<OpenHandle> handles,
                             std::map<unsigned long, std::string> images, int unseen,
                             std::optional<std::string> failure,
                             std::map<unsigned long, std::string> users,
                             std::map<unsigned long, std::vector<std::string>> services)
    : handles_(std::move(handles)),
      images_(std::move(images)),
      unseen_(unseen),
      failure_(std::move(failure)),
      users_(std::move(users)),
      services_(std::move(services)) {}

std::vector<PortHolder> HandleHolders::HoldersOf(std::string_view deviceName) const {
  std::set<unsigned long> pids;
  for (const OpenHandle& handle : handles_) {
    if (NamesDevice(handle.name, deviceName)) pids.insert(handle.pid);
  }
  std::vector<PortHolder> holders;
  for (const unsigned long pid : pids) {
    const auto image = images_.find(pid);
    const auto user = users_.find(pid);
    const auto hosted = services_.find(pid);
    HolderHome home;
    if (hosted != services_.end()) home.services = hosted->second;
    holders.push_back({static_cast<int>(pid),
                       image != images_.end() ? image->second : std::string(), HoldKind::kOpen,
                       user != users_.end() ? user->second : std::string(), std::move(home)});
  }
  // Where a holder was named, the processes we could not look into are no
  // likelier to hold the port than any other; the pass's note says so.
  if (holders.empty() && (unseen_ > 0 || failure_)) {
    holders.push_back({std::nullopt, {}, HoldKind::kUnknown});
  }
  return holders;
}

HandleHolders HandleHolders::Scan(unsigned long self, const ServiceLister& services) {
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
  std::vector<HandleOrigin> origins;  // of each copy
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
      origins.push_back({pid, static_cast<std::uintptr_t>(entry.handle)});
    }
  }

  HandleNames named = NameHandles(
      std::move(copies),
      [queryObject](HANDLE handle) {
        // Only character devices are named: serial ports are among them, and
        // the kinds whose queries are known to hang (pipes) are not.
        if (GetFileType(handle) != FILE_TYPE_CHAR) return std::string();
        // An object name is a UNICODE_STRING, at most 64 KiB of text.
        std::vector<std::byte> buffer(sizeof(UNICODE_STRING) + 65536);
        return ObjectNameOf(queryObject, handle, buffer);
      },
      nullptr, std::move(origins));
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
  std::map<unsigned long, std::vector<std::string>> hosts;
  if (services) hosts = ServicesByProcess(services());
  return {std::move(handles), std::move(images), unseen,
          std::nullopt,       std::move(users),  std::move(hosts)};
}

std::optional<Problem> UnseenBy(const HandleHolders& scan) {
  if (scan.Failed()) {
    return Problem{Problem::Kind::kPassFailure,
                   "could not look for other programs using the ports (" + scan.Failure() +
                       "), so a port in use was not told held, nor its holders named"};
  }
  if (scan.UnseenProcesses() > 0) {
    const int count = scan.UnseenProcesses();
    return Problem{Problem::Kind::kPassGap,
                   "the open handles of " + std::to_string(count) +
                       (count == 1 ? " process" : " processes") +
                       " could not be read; a port held only by them has no holder named"};
  }
  return std::nullopt;
}

std::vector<PortHolder> PortHolderFinder::HoldersOf(const PortRecord& port) {
  if (!scan_) scan_ = HandleHolders::Scan(GetCurrentProcessId(), services_);
  // Told once, last, where nobody was named, and also for a port whose
  // device the listing does not know.
  return scan_->HoldersOf(port.location);
}

std::optional<Problem> PortHolderFinder::Unseen() const {
  return scan_ ? UnseenBy(*scan_) : std::nullopt;
}

bool PortHolderFinder::Failed() const { return scan_ && scan_->Failed(); }

void PortHolderFinder::Reset() { scan_.reset(); }

}  // namespace survey::windows_ports
