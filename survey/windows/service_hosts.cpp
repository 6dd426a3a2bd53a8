/*
 * Asks the service control manager for the active Win32 services, one bufferful at a time, then
 * regroups that flat list by process id. RunningServices keeps entries in the order they arrive,
 * pid 0 included; ServicesByProcess does the filtering and sorting, and makes no system call, so
 * it works on a list from elsewhere just as well.
 */
#include "survey/windows/service_hosts.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <vector>

#include "survey/windows/wide_text.h"

namespace survey::windows_ports {

namespace {

class ServiceManager {
 public:
  ServiceManager()
      : handle_(
            OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE)) {}
  ~ServiceManager() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  ServiceManager(const ServiceManager&) = delete;
  ServiceManager& operator=(const ServiceManager&) = delete;
  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

// More than any system runs; the list is read in pieces of the buffer's size.
constexpr std::size_t kMostServices = 65536;
constexpr DWORD kBufferBytes = 64 * 1024;

}  // namespace

std::vector<ServiceEntry> RunningServices() {
  std::vector<ServiceEntry> services;
  const ServiceManager manager;
  if (manager.get() == nullptr) return services;
  std::vector<std::byte> buffer(kBufferBytes);
  // Carries the place in the list from one call to the next, so it lives outside the loop: reset
  // on each turn, it would fetch the first entries again.
  DWORD resume = 0;
  for (;;) {
    DWORD needed = 0;
    DWORD returned = 0;
    const BOOL done = EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32,
                                            SERVICE_ACTIVE, reinterpret_cast<LPBYTE>(buffer.data()),
                                            static_cast<DWORD>(buffer.size()), &needed, &returned,
                                            &resume, nullptr);
    // ERROR_MORE_DATA still leaves whole entries in the buffer; another error ends the listing
    // with what earlier turns gathered.
    if (!done && GetLastError() != ERROR_MORE_DATA) return services;
    const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    for (DWORD i = 0; i < returned && services.size() < kMostServices; ++i) {
      // The name points into the buffer, which the next call overwrites, hence the copy made
      // below.
      const wchar_t* name = entries[i].lpServiceName;
      if (name == nullptr) continue;
      services.push_back({entries[i].ServiceStatusProcess.dwProcessId,
                          Utf8FromWide(std::wstring_view(name, std::wcslen(name)))});
    }
    if (done || returned == 0 || services.size() >= kMostServices) return services;
    // One entry larger than the buffer: room for it, and on.
    if (needed > buffer.size()) buffer.resize(std::min<std::size_t>(needed, 1 << 20));
  }
}

std::map<unsigned long, std::vector<std::string>> ServicesByProcess(
    const std::vector<ServiceEntry>& services) {
  std::map<unsigned long, std::vector<std::string>> hosts;
  for (const ServiceEntry& service : services) {
    if (service.pid == 0 || service.name.empty()) continue;
    hosts[service.pid].push_back(service.name);
  }
  for (auto& [pid, names] : hosts) {
    // std::unique drops only neighbouring repeats, so sorting comes first: B, A, B becomes A, B.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
  }
  return hosts;
}

}  // namespace survey::windows_ports
