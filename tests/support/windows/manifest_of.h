// The application manifest an executable carries, read from its resources
// without running it.
#pragma once

#include <windows.h>

#include <string>

namespace testing_support {

// Empty when the file cannot be read or carries no manifest.
inline std::string ManifestOf(const std::string& executable) {
  const HMODULE module = LoadLibraryExA(executable.c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return {};
  std::string manifest;
  if (const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
    const HGLOBAL loaded = LoadResource(module, found);
    if (const void* data = loaded != nullptr ? LockResource(loaded) : nullptr) {
      manifest.assign(static_cast<const char*>(data), SizeofResource(module, found));
    }
  }
  FreeLibrary(module);
  return manifest;
}

// What each program's manifest must ask for.
inline constexpr const char* kManifestRequests[] = {
    "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
    "level=\"asInvoker\"",
    "supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"",
    ">PerMonitorV2, PerMonitor</dpiAwareness>",
};

}  // namespace testing_support
