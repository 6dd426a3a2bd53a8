#include "survey/port_probe_win.h"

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
  holders_.Reset();
  inPass_ = true;
  return {};
}

void Win32PortProbe::EndPass() {
  holders_.Reset();
  inPass_ = false;
}

PortAnswer Win32PortProbe::Probe(const PortRecord& record) {
  // Through the device namespace (\\.\COM10), not by the bare name: Windows
  // takes a bare "COMn" for a device only up to COM9, and would report every
  // port from COM10 up as "in used".
  const std::wstring path = L"\\\\.\\" + vcl::WideFromUtf8(record.name);
  // Share mode 0 is the question itself: the open fails while any other
  // handle to the port exists. Nothing is read or written.
  const HANDLE port = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    const BusyReason reason = ReasonOfOpenError(GetLastError());
    if (reason != BusyReason::kHeld) return {false, reason, {}, {}};
    // Outside a pass there is nothing to reuse: look now, for this port alone.
    if (!inPass_) holders_.Reset();
    return {false, reason, holders_.HoldersOf(record.name), {}};
  }
  CloseHandle(port);
  return {true, BusyReason::kUnknown, {}, {}};
}

}  // namespace survey
