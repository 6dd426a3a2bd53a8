#include <windows.h>

#include "survey/freeing.h"
#include "survey/windows/wide_text.h"

namespace survey {

namespace {

// An administrator's token that is not elevated may not end other users'
// processes, so membership alone does not count.
bool Elevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD length = 0;
  const bool elevated =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &length) &&
      elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}

}  // namespace

Asker ThisUser() {
  wchar_t name[257];
  DWORD length = static_cast<DWORD>(sizeof name / sizeof name[0]);
  std::string user;
  // The length given back counts the terminating NUL.
  if (GetUserNameW(name, &length) && length > 0)
    user = Utf8FromWide(std::wstring(name, length - 1));
  return {user, Elevated()};
}

std::string EndProcessCommand(int pid) { return "taskkill /PID " + std::to_string(pid); }

}  // namespace survey
