// The tip over the grid cell the pointer rests on, showing that cell's hint;
// and the same tip for the current cell, below it, when the keyboard asks.
#pragma once

#include <windows.h>

#include <string>

class TStringGrid;

namespace vcl::win32 {

class Win32CellTip {
 public:
  explicit Win32CellTip(const TStringGrid& grid) : grid_(grid) {}
  Win32CellTip(const Win32CellTip&) = delete;
  Win32CellTip& operator=(const Win32CellTip&) = delete;

  // Without a tip the grid still works, only shows no hints.
  void Create(HWND gridWindow);
  // The tip belongs to the form's window, which may outlive the grid's.
  void Destroy();
  void PointerAt(int x, int y);
  // The grid scrolled or changed: what lay under the pointer may be another row.
  void GridChanged();
  // Shows the current cell's tip until EndKeyTip: what a pointer's rest
  // shows, a keyboard reaches too.
  void ShowForCurrentCell();
  void EndKeyTip();
  // True when the notification was the tip's, asking for its text.
  bool Notify(const NMHDR& header, LPARAM lParam);

 private:
  std::string HintAtPointer() const;

  const TStringGrid& grid_;
  HWND gridWindow_ = nullptr;
  HWND tip_ = nullptr;
  POINT pointer_{-1, -1};
  int col_ = -1;
  int row_ = -1;
  int topRow_ = -1;
  std::string hint_;  // the text the tip shows, kept while it shows it
  HWND keyTip_ = nullptr;
  std::wstring keyHint_;
  bool keyTipShown_ = false;
  std::wstring wideHint_;
};

}  // namespace vcl::win32
