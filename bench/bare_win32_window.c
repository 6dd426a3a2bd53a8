/* The least a Win32 program does to show a window like Quillmere.exe's, the
 * baseline it is timed against under Wine (bench/wine_compare.sh): a window
 * class, a top-level window of the same outer size in the middle of the
 * screen, one Static child with a count caption in the form's font, shown,
 * and a message loop. Built with the same compiler, optimisation, static
 * runtime and manifest as Quillmere.exe, so that the difference is what the
 * program itself does before its window appears. */
#include <windows.h>

enum { kWidth = 384, kHeight = 278 };

static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)previous;
  (void)commandLine;
  WNDCLASSEXW windowClass = {0};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
  windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = L"BareWin32Window";
  if (!RegisterClassExW(&windowClass)) return 1;

  const int left = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
  HWND window = CreateWindowExW(0, L"BareWin32Window", L"bare_win32_window",
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, left, top, kWidth, kHeight,
                                NULL, NULL, instance, NULL);
  if (window == NULL) return 1;
  /* The form's font: 11 pixels high, MS Sans Serif, whatever it maps to. */
  HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
  HWND label = CreateWindowExW(0, L"STATIC", L"255 COM Ports", WS_CHILD | WS_VISIBLE, 304, 8, 80,
                               13, window, NULL, instance, NULL);
  SendMessageW(label, WM_SETFONT, (WPARAM)font, FALSE);
  ShowWindow(window, show);
  UpdateWindow(window);

  MSG message;
  while (GetMessageW(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  DeleteObject(font);
  return (int)message.wParam;
}
