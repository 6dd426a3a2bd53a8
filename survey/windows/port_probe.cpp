#include "survey/windows/port_probe.h"

#include <windows.h>

#include <mutex>
#include <optional>

#include "survey/windows/handle_holders.h"
#include "survey/windows/wide_text.h"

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

struct Win32PortProbe::Pass {
  std::mutex lock;
  windows_ports::PortHolderFinder holders;
};

namespace {

// Whether an open handle is on a communications device. A COM name may lead
// elsewhere: Wine links a port to whatever Unix device it was told, and on
// Windows another driver's device may stand in a port's place.
bool IsSerialPort(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_CHAR) return false;
  DCB state{};
  state.DCBlength = sizeof state;
  return GetCommState(handle, &state) != FALSE;
}

class Win32Call final : public PortCall {
 public:
  Win32Call(std::shared_ptr<Win32PortProbe::Pass> pass, PortRecord port)
      : pass_(std::move(pass)), port_(std::move(port)) {}

  void Open(std::stop_token stop) override {
    // Through the device namespace (\\.\COM10), not by the bare name: Windows
    // takes a bare "COMn" for a device only up to COM9, and would report every
    // port from COM10 up as "in used".
    const std::wstring path = L"\\\\.\\" + WideFromUtf8(port_.name);
    // Share mode 0 is the question itself: the open fails while any other
    // handle to the port exists. Nothing is read or written. A Bluetooth
    // port may take seconds to answer; a pass that stopped waiting has
    // dropped this call's answer, but the handle is still closed at once.
    const HANDLE port = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    const DWORD error = port == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (stop.stop_requested()) {
      if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
      return;
    }
    if (port == INVALID_HANDLE_VALUE) {
      openError_ = error;
      answer_ = {false, ReasonOfOpenError(error), {}, {}};
      return;
    }
    // Something else in the port's place opens too, but no program could
    // use it as a port: it is in use, as one whose device is gone.
    const bool serial = IsSerialPort(port);
    CloseHandle(port);
    answer_ = serial ? PortAnswer{true, BusyReason::kUnknown, {}, {}}
                     : PortAnswer{false, BusyReason::kGone, {}, {}};
  }

  PortAnswer Answer() override {
    if (answer_.free || answer_.reason != BusyReason::kHeld) return answer_;
    // Refused while another handle is open: who has it is looked for now,
    // outside the port's deadline, in the table the pass reads once.
    const std::lock_guard<std::mutex> hold(pass_->lock);
    answer_.holders = pass_->holders.HoldersOf(port_);
    unseen_ = pass_->holders.Unseen();
    // "Access denied" is also what a user whom the port's security shuts
    // out is told; only the table could have shown another program has it.
    if (pass_->holders.Failed() && openError_ == ERROR_ACCESS_DENIED) {
      return {false, BusyReason::kUnknown, {}, {}};
    }
    return answer_;
  }

  std::optional<Problem> PassProblem() const override { return unseen_; }

 private:
  std::shared_ptr<Win32PortProbe::Pass> pass_;
  PortRecord port_;
  PortAnswer answer_;
  DWORD openError_ = ERROR_SUCCESS;
  std::optional<Problem> unseen_;
};

}  // namespace

PassView Win32PortProbe::BeginPass(const std::vector<PortRecord>&) {
  pass_ = std::make_shared<Pass>();
  return {};
}

void Win32PortProbe::EndPass() { pass_.reset(); }

PortAnswer Win32PortProbe::Probe(const PortRecord& record) { return RunCall(*Prepare(record)); }

ProbeCall Win32PortProbe::Prepare(const PortRecord& record) {
  // Outside a pass there is nothing to reuse: this call looks for itself.
  return std::make_shared<Win32Call>(pass_ ? pass_ : std::make_shared<Pass>(), record);
}

}  // namespace survey
