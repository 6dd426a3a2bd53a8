#include "survey/windows/port_probe.h"

#include <windows.h>

#include "vcl/wide_text_win.h"

namespace survey {

BusyReason ReasonOfOpenError(unsigned long error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:  // what share mode 0 answers while another handle is open
    case ERROR_SHARING_VIOLATION:
      return BusyReason::kHeld;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return BusyReason::kGone;
    default:
      return BusyReason::kUnknown;
  }
}

PassView Win32PortProbe::BeginPass(const std::vector<PortRecord>&) {
  pass_ = std::make_shared<Pass>();
  return {};
}

void Win32PortProbe::EndPass() { pass_.reset(); }

PortAnswer Win32PortProbe::Probe(const PortRecord& record) { return RunCall(*Prepare(record)); }

ProbeCall Win32PortProbe::Prepare(const PortRecord& record) {
  // Outside a pass there is nothing to reuse: this call looks for itself.
  std::shared_ptr<Pass> pass = pass_ ? pass_ : std::make_shared<Pass>();
  return OneStepCall([pass = std::move(pass), name = record.name]() -> PortAnswer {
    // Through the device namespace (\\.\COM10), not by the bare name: Windows
    // takes a bare "COMn" for a device only up to COM9, and would report every
    // port from COM10 up as "in used".
    const std::wstring path = L"\\\\.\\" + vcl::WideFromUtf8(name);
    // Share mode 0 is the question itself: the open fails while any other
    // handle to the port exists. Nothing is read or written. A Bluetooth
    // port may take seconds to answer; a pass that stopped waiting has
    // dropped this call's answer, but the handle is still closed at once.
    const HANDLE port = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
      const BusyReason reason = ReasonOfOpenError(GetLastError());
      if (reason != BusyReason::kHeld) return {false, reason, {}, {}};
      const std::lock_guard<std::mutex> hold(pass->lock);
      return {false, reason, pass->holders.HoldersOf(name), {}};
    }
    CloseHandle(port);
    return {true, BusyReason::kUnknown, {}, {}};
  });
}

}  // namespace survey
