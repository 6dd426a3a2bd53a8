/* The port listing as a minimal Windows C program writes it, the baseline
 * quillmere-cli.exe is timed against under Wine (bench/wine_compare.sh): the
 * serial device map opened for reading, each value printed as
 * "COMn  location", then the count. No sorting, no checks beyond what such a
 * program has; built with the same compiler, optimisation and static runtime
 * as the project's Windows programs. */
#include <stdio.h>
#include <windows.h>

/* UTF-8, as quillmere-cli.exe writes, so that both do the same conversion. */
static void PutWide(const wchar_t* text) {
  char bytes[1024];
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, NULL, NULL);
  if (length > 1) fwrite(bytes, 1, (size_t)length - 1, stdout);
}

int main(void) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    puts("0 COM Ports");
    return 0;
  }
  int count = 0;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    wchar_t data[256];
    DWORD nameLength = sizeof name / sizeof name[0];
    DWORD dataSize = sizeof data - sizeof data[0];
    DWORD type = 0;
    const LONG status =
        RegEnumValueW(key, index, name, &nameLength, NULL, &type, (BYTE*)data, &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    data[dataSize / sizeof data[0]] = L'\0';
    PutWide(data);
    fputs("  ", stdout);
    PutWide(name);
    fputc('\n', stdout);
    ++count;
  }
  RegCloseKey(key);
  printf("%d COM Ports\n", count);
  return 0;
}
