// Another program holding a port, for the tests that look for its holder:
// hold_port.exe, named by QUILLMERE_HOLD_PORT_EXE.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace testing_support {

// The name Wine gives a handle on the port: the Unix path behind its link.
inline std::string WineNameOf(const char* port) {
  const HANDLE handle =
      CreateFileA((std::string("\\\\.\\") + port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + std::string(port));
  alignas(UNICODE_STRING) char buffer[sizeof(UNICODE_STRING) + 2048];
  ULONG length = 0;
  const NTSTATUS status =
      NtQueryObject(handle, ObjectNameInformation, buffer, sizeof buffer, &length);
  CloseHandle(handle);
  if (status != 0) throw std::runtime_error("cannot name " + std::string(port));
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
  // The path is ASCII (\??\Z:\dev\pts\N).
  return std::string(name->Buffer, name->Buffer + name->Length / sizeof(wchar_t));
}

// Starts `exe` with `arguments`, its standard input, output and error the
// inheritable handles given; throws when it cannot be started.
inline PROCESS_INFORMATION StartWithHandles(const std::string& exe, const std::string& arguments,
                                            HANDLE in, HANDLE out, HANDLE err) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::string commandLine = std::string(1, '"').append(exe).append("\" ").append(arguments);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    throw std::runtime_error("cannot start " + commandLine + ": error " +
                             std::to_string(GetLastError()));
  }
  return process;
}

// The account this program runs as, which the holder it starts runs as too.
inline std::wstring OurUserName() {
  wchar_t user[256];
  DWORD length = static_cast<DWORD>(sizeof user / sizeof user[0]);
  if (!GetUserNameW(user, &length)) throw std::runtime_error("cannot name our user");
  return std::wstring(user, length - 1);  // the count takes in the NUL
}

// The same in UTF-8, as reports carry it: three bytes at most for each
// UTF-16 unit.
inline std::string OurUserNameUtf8() {
  const std::wstring wide = OurUserName();
  std::string utf8(wide.size() * 3, '\0');
  utf8.resize(static_cast<std::size_t>(
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                          static_cast<int>(utf8.size()), nullptr, nullptr)));
  return utf8;
}

// A second program that holds a port until it is told to let go.
class PortHolderProcess {
 public:
  explicit PortHolderProcess(const char* port) {
    const char* exe = std::getenv("QUILLMERE_HOLD_PORT_EXE");
    if (exe == nullptr) throw std::runtime_error("QUILLMERE_HOLD_PORT_EXE is not set");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childIn = nullptr;
    HANDLE childOut = nullptr;
    if (!CreatePipe(&childIn, &toChild_, &inherit, 0) ||
        !CreatePipe(&fromChild_, &childOut, &inherit, 0)) {
      throw std::runtime_error("cannot make pipes");
    }
    SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(fromChild_, HANDLE_FLAG_INHERIT, 0);
    try {
      process_ = StartWithHandles(exe, port, childIn, childOut, GetStdHandle(STD_ERROR_HANDLE));
    } catch (...) {
      CloseHandle(childIn);
      CloseHandle(childOut);
      throw;
    }
    CloseHandle(childIn);
    CloseHandle(childOut);
    char said[5] = {};
    DWORD read = 0;
    if (!ReadFile(fromChild_, said, sizeof said, &read, nullptr) || read != sizeof said) {
      throw std::runtime_error("the holder did not take " + std::string(port));
    }
  }
  ~PortHolderProcess() {
    CloseHandle(toChild_);  // its cue to let go
    // A holder that never lets go would hold the test until Wine's deadline,
    // which says only that the test hung.
    if (WaitForSingleObject(process_.hProcess, 20000) != WAIT_OBJECT_0) {
      std::fprintf(stderr, "hold_port.exe (%lu) still ran 20 s after its cue to let go; ended\n",
                   process_.dwProcessId);
      TerminateProcess(process_.hProcess, 1);
      WaitForSingleObject(process_.hProcess, 20000);
    }
    CloseHandle(fromChild_);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  PortHolderProcess(const PortHolderProcess&) = delete;
  PortHolderProcess& operator=(const PortHolderProcess&) = delete;

  int Pid() const { return static_cast<int>(process_.dwProcessId); }

 private:
  HANDLE toChild_ = nullptr;
  HANDLE fromChild_ = nullptr;
  PROCESS_INFORMATION process_{};
};

}  // namespace testing_support
