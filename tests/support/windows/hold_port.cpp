// Another program holding a serial port, for the tests that look for it:
// opens the port named on the command line, says "held" on its output, and
// keeps the port until its input closes.
#include <windows.h>

#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  const std::string path = std::string("\\\\.\\") + argv[1];
  const HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) return 1;
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  WriteFile(out, "held\n", 5, &written, nullptr);
  char ignored[16];
  DWORD read = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), ignored, sizeof ignored, &read, nullptr) &&
         read > 0) {
  }
  CloseHandle(port);
  return 0;
}
