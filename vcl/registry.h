// The Windows registry as the program reads it: choose a root key, open a key
// below it, list the key's value names, read a value as text. Paths, names
// and text are UTF-8, whatever the ANSI code page. Windows only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "vcl/classes.h"
#include "vcl/registry_error.h"

class TRegistry {
 public:
  // Full access, the usual default of a registry accessor. A caller that only
  // reads should ask for KEY_READ: Windows refuses standard users write access
  // to much of the registry.
  TRegistry() : TRegistry(KEY_ALL_ACCESS) {}
  explicit TRegistry(REGSAM access) : access_(access) {}
  ~TRegistry() { CloseKey(); }
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return rootKey_; }
  // Closes the open key, which lies below the previous root.
  void SetRootKey(HKEY rootKey);

  // The access mask that OpenKey asks for.
  REGSAM Access() const { return access_; }
  void SetAccess(REGSAM access) { access_ = access; }

  // The open key, or nullptr.
  HKEY CurrentKey() const { return currentKey_; }

  // Opens `path` below the root key and makes it the current key; a leading
  // backslash is allowed. The key is created only when canCreate is true.
  // False when it cannot be opened, the system's error then being the
  // thread's last error (GetLastError), as a Win32 call leaves it; the
  // current key stays as it was.
  bool OpenKey(const std::string& path, bool canCreate);

  // Replaces the list's contents with the current key's value names, in the
  // order the registry enumerates them. Empty when no key is open or the key's
  // information cannot be read. A name is kept whole, NULs inside it included;
  // a lone surrogate, which UTF-8 cannot carry, is shown as U+FFFD.
  void GetValueNames(TStringList& names) const;

  // The value's data as text, ending at its first NUL or at the end of the
  // data, whichever comes first. Empty when the value is missing or holds no
  // data. Raises ERegistryException when the data cannot be fetched
  // (FailedToGetData) or is not REG_SZ or REG_EXPAND_SZ (InvalidDataType);
  // REG_EXPAND_SZ comes back unexpanded.
  // A name the last GetValueNames listed is read by the name the registry
  // holds, not by its UTF-8 spelling; when several names are spelled alike
  // (lone surrogates), each read takes the next of them in listing order.
  std::string ReadString(const std::string& name) const;

  // Safe to call when no key is open.
  void CloseKey();

 private:
  HKEY rootKey_ = HKEY_CURRENT_USER;
  REGSAM access_;
  HKEY currentKey_ = nullptr;

  // The name the registry holds for one the last listing showed as `name`.
  std::wstring HeldName(const std::string& name) const;

  // What the last GetValueNames listed: each name as shown and as held.
  struct ListedName {
    std::string shown;
    std::wstring held;
  };
  mutable std::vector<ListedName> listed_;
  mutable std::size_t nextRead_ = 0;  // where the search for a listed name starts
};
