// Lets a test act between two calls that the code under test makes to a
// Windows API function: for as long as a hook lives, this program's imports
// of the function lead to a replacement instead. The code under test is
// linked into the test program, so its calls go through these imports; calls
// made inside Windows' own DLLs do not, and are left alone.
#pragma once

#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

class ImportHook {
 public:
  // `replacement` must have the function's own signature.
  ImportHook(const char* functionName, ULONG_PTR replacement) {
    auto* const base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         dll->Name != 0; ++dll) {
      // The names are in the lookup table; the loader has overwritten the
      // address table, which runs alongside it, with the addresses.
      const auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
      auto* address = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
      for (; name->u1.AddressOfData != 0; ++name, ++address) {
        if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
        const auto* byName =
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(byName->Name), functionName) != 0) continue;
        original_ = static_cast<ULONG_PTR>(address->u1.Function);
        if (!Write(&address->u1.Function, replacement)) {
          throw std::runtime_error("cannot write to the import table");
        }
        slots_.push_back(&address->u1.Function);
      }
    }
    if (slots_.empty()) {
      throw std::runtime_error(std::string("this program does not import ") + functionName);
    }
  }
  ~ImportHook() {
    for (auto* slot : slots_) Write(slot, original_);
  }
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

  // The function itself, for the replacement to call.
  template <typename Function>
  Function Original() const {
    return reinterpret_cast<Function>(original_);
  }

 private:
  template <typename Slot>
  static bool Write(Slot* slot, ULONG_PTR value) noexcept {
    DWORD protection = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return false;
    *slot = static_cast<Slot>(value);
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return true;
  }

  ULONG_PTR original_ = 0;
  std::vector<decltype(IMAGE_THUNK_DATA::u1.Function)*> slots_;
};

}  // namespace testing_support
