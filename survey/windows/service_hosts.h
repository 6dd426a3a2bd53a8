// Which services a process hosts. Many services share one process
// (svchost.exe), whose image name tells nothing of what holds a port; the
// service control manager knows each running service's process.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace survey::windows_ports {

// One running service, as the service control manager lists it.
struct ServiceEntry {
  unsigned long pid = 0;  // 0 for a service that has no process of its own now
  std::string name;       // its service name, "Spooler", as UTF-8

  bool operator==(const ServiceEntry&) const = default;
};

// The running services and their processes; empty when the service
// control manager cannot be asked.
std::vector<ServiceEntry> RunningServices();

// What a scan asks for the services; tests hand it their own, since Wine
// cannot host a service in a process a test starts.
using ServiceLister = std::function<std::vector<ServiceEntry>()>;

// The services of each process, each process's in name order; services
// without a process, and names that are empty, are left out.
std::map<unsigned long, std::vector<std::string>> ServicesByProcess(
    const std::vector<ServiceEntry>& services);

}  // namespace survey::windows_ports
