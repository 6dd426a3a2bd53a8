#include "survey/port_probe_win.h"

#include <windows.h>

namespace survey {

bool Win32PortProbe::CanOpenExclusively(const std::string& portName) {
  // Through the device namespace (\\.\COM10), not by the bare name: Windows
  // takes a bare "COMn" for a device only up to COM9, and would report every
  // port from COM10 up as "in used".
  const std::string path = "\\\\.\\" + portName;
  // Share mode 0 is the question itself: the open fails while any other
  // handle to the port exists. Nothing is read or written.
  const HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) return false;
  CloseHandle(port);
  return true;
}

}  // namespace survey
