// Who has a serial port open on Windows. Windows refuses a second exclusive
// open of a held port but does not say to whom it belongs; the only record of
// a port's openers is the system's table of every process's handles. Each
// handle on a file is copied into our process, and those on character devices
// are named and compared with the port's device (\Device\VCP0).
#pragma once

#include <windows.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "survey/listing.h"
#include "survey/port_holder.h"
#include "survey/problem.h"
#include "survey/windows/service_hosts.h"

namespace survey::windows_ports {

// Whether a handle's object name is the device a SERIALCOMM value names.
// Both are UTF-8. Windows names objects regardless of case; a name below the
// device (\Device\VCP0\x) is still that device, a longer device name
// (\Device\VCP01) is not. A value name that is not a full object path
// (Winachsf0) is taken as a device in \Device, where drivers make them.
bool NamesDevice(std::string_view handleName, std::string_view deviceName);

// What a handle is called: its object name as UTF-8, or "" for one that is not
// looked at. May wait for as long as the handle's owner is in a call on it.
using HandleNameQuery = std::function<std::string(HANDLE)>;

struct HandleNames {
  std::vector<std::string> names;    // of each handle given; "" when it has none
  std::vector<std::size_t> stalled;  // the handles not named by the deadline
};

// Whose handle a copy is: its owner and the handle's value there, the same
// from one scan to the next for as long as the owner keeps it open.
struct HandleOrigin {
  unsigned long pid = 0;
  std::uintptr_t handle = 0;

  auto operator<=>(const HandleOrigin&) const = default;
};

// The most workers naming handles at once in the whole process, those still
// stuck in a query from an earlier naming included: a query that never comes
// back keeps its worker for good.
inline constexpr std::size_t kMostNamingWorkers = 32;

// Names `handles`, which it owns, on workers that query them all at once, and
// returns within one deadline (two seconds) for them all. A handle named is
// closed by its worker; one whose query has not come back by then is closed
// here, at the deadline, and listed as stalled; its worker, when its query
// comes back, finds the handle no longer its own and leaves it alone.
// `origins`, when given, tell whose each handle is: a handle whose origin's
// query from an earlier naming has still not come back is not asked again
// (it would only hang another worker), but closed at once and listed as
// stalled. `deadline`, an event, stands in for the time allowed (for tests).
HandleNames NameHandles(std::vector<HANDLE> handles, HandleNameQuery query,
                        HANDLE deadline = nullptr, std::vector<HandleOrigin> origins = {});

// A handle on a character device that some other process has open.
struct OpenHandle {
  unsigned long pid = 0;
  std::string name;  // its object name, as UTF-8

  bool operator==(const OpenHandle&) const = default;
};

// The system's handles on character devices at one moment.
class HandleHolders {
 public:
  HandleHolders() = default;
  // What a scan found: the handles, the image names of their processes (the
  // file name alone, as UTF-8; missing when it could not be read), how many
  // processes would not let us look at their handles, what stopped the
  // scan, if anything did, and whom the processes run for (their tokens'
  // accounts; "unknown" where a token could not be read), and the services
  // each process hosts.
  HandleHolders(std::vector<OpenHandle> handles, std::map<unsigned long, std::string> images,
                int unseen, std::optional<std::string> failure,
                std::map<unsigned long, std::string> users = {},
                std::map<unsigned long, std::vector<std::string>> services = {});

  // Reads the table once, leaving out the handles of process `self`, and
  // asks `services` which services the holders host.
  static HandleHolders Scan(unsigned long self, const ServiceLister& services = RunningServices);

  // The processes with a handle open on the device, by pid, each once; when
  // none was found but some processes could not be looked into (or the
  // table could not be read), one "unknown holder", since one of them may
  // hold it.
  std::vector<PortHolder> HoldersOf(std::string_view deviceName) const;

  int UnseenProcesses() const { return unseen_; }
  bool Failed() const { return failure_.has_value(); }
  std::string Failure() const { return failure_.value_or(std::string()); }

 private:
  std::vector<OpenHandle> handles_;
  std::map<unsigned long, std::string> images_;
  int unseen_ = 0;
  std::optional<std::string> failure_;
  std::map<unsigned long, std::string> users_;
  std::map<unsigned long, std::vector<std::string>> services_;
};

// What a scan could not see, for the pass's view: a kPassFailure when the
// table could not be read, a kPassGap when some processes' handles could not
// be, or nothing.
std::optional<Problem> UnseenBy(const HandleHolders& scan);

// The holders of a listed port, for the probe: those with a handle open on
// the device the listing read for it (its location). Reads the handle table
// once, on the first question, and keeps it until Reset.
class PortHolderFinder {
 public:
  explicit PortHolderFinder(ServiceLister services = RunningServices)
      : services_(std::move(services)) {}
  std::vector<PortHolder> HoldersOf(const PortRecord& port);
  // What the table read for the last question could not show.
  std::optional<Problem> Unseen() const;
  // Whether the table could be read at all, for the last question.
  bool Failed() const;
  void Reset();

 private:
  ServiceLister services_;
  std::optional<HandleHolders> scan_;
};

}  // namespace survey::windows_ports
