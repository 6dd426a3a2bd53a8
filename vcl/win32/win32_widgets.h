// The Win32 counterparts of the form, label, button and grid. Each peer owns
// its window, but the window may go first: closing the main form destroys it
// and its children while the TForm lives on. A peer learns of that from
// WM_NCDESTROY and then has nothing left to destroy.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vcl/stdctrls.h"
#include "vcl/widget_set.h"
#include "vcl/win32/win32_cell_tip.h"

class TForm;
class TButton;
class TStringGrid;

namespace vcl::win32 {

// A parent receives its children's notifications; it hands each back to the
// child it came from, so a control handles its own clicks.
constexpr UINT kReflectedCommand = WM_APP + 1;

class Win32Peer {
 public:
  Win32Peer(const Win32Peer&) = delete;
  Win32Peer& operator=(const Win32Peer&) = delete;

  HWND Handle() const { return hwnd_; }

 protected:
  Win32Peer() = default;
  virtual ~Win32Peer() = default;
  // Called by each concrete peer's destructor while the peer is still whole,
  // since destroying a window sends it messages.
  void DestroyHandle();

  HWND hwnd_ = nullptr;
};

// A window of a class of ours, created with its peer as the creation
// parameter; the class's window procedure hands each message to that peer.
class Win32OwnClassWindow : public Win32Peer {
 protected:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // The window has gone, with or without its peer, which no longer reaches it.
  virtual void WindowGone(HWND) {}
};

class Win32FormWindow final : public NativeWindow, public Win32OwnClassWindow {
 public:
  explicit Win32FormWindow(TForm& form);
  ~Win32FormWindow() override;
  // The window class, registered on first use and until Unregister.
  static void Register();
  static void Unregister();

  void SetBounds(int left, int top, int width, int height) override;
  void SetCaption(const std::string& caption) override;
  void Show() override;
  bool IsShown() const override;

  // The main window ends the message loop when it is destroyed.
  void SetMain(bool main) { main_ = main; }
  // Every form shows the busy cursor over its client area, children included,
  // while the program works.
  static void SetBusy(bool busy) { busy_ = busy; }
  // A key pressed anywhere in the window is first the form's short cut, as
  // the loop hands it over before the control with the focus sees it; true
  // when the form took it.
  bool PreTranslate(const MSG& message);
  // Makes a new control a child of this window: gives it an id and the
  // form's font, and puts it in its place in the Tab order.
  int NextControlId() { return nextControlId_++; }
  void Adopt(HWND child, int tabOrder);
  void Forget(HWND child);

  // The layout is designed for 96 pixels an inch; the window's own DPI is
  // what it is drawn at, from its creation and whenever it moves to a
  // monitor of another density.
  int Dpi() const { return dpi_; }
  int Scale(int designed) const { return MulDiv(designed, dpi_, 96); }
  int Unscale(int pixels) const { return MulDiv(pixels, 96, dpi_); }
  // The client area's width at the designed outer size, in the frame the
  // window has: what controls are laid out in, whatever size a user has
  // made the window since.
  int DesignedClientWidth() const;
  // How a child lays itself out again at a new DPI, its font already set.
  void OnRescale(HWND child, std::function<void()> rescale);
  // What a child does when the client area changes size.
  void OnClientResize(HWND child, std::function<void()> resized);

 private:
  LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam) override;

  void ChangeDpi(int dpi, const RECT& suggested);

  TForm& form_;
  HFONT font_ = nullptr;
  int dpi_ = 96;
  std::vector<std::pair<HWND, std::function<void()>>> rescalers_;
  std::vector<std::pair<HWND, std::function<void()>>> resizeHandlers_;
  int colour_ = COLOR_BTNFACE;
  bool main_ = false;
  static inline bool busy_ = false;
  int nextControlId_ = 100;  // clear of IDOK and IDCANCEL, which the dialog manager sends
  HWND lastFocus_ = nullptr;
  std::vector<std::pair<int, HWND>> tabStops_;  // in Tab order
};

// A child window of a system class, its messages passed through the peer first.
class Win32SubclassedControl : public Win32Peer {
 protected:
  Win32SubclassedControl(Win32FormWindow& parent, const char* className, DWORD style,
                         const std::string& text, int tabOrder);
  ~Win32SubclassedControl() override;
  // True when the message was handled and `result` holds the answer.
  virtual bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  Win32FormWindow& parent_;

 private:
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  WNDPROC original_ = nullptr;
};

class Win32Label final : public NativeLabel, public Win32SubclassedControl {
 public:
  Win32Label(Win32FormWindow& parent, TLabel& label);
  ~Win32Label() override;
  void SetBounds(int left, int top, int width, int height) override;
  void SetCaption(const std::string& caption) override;
  void SetHint(const std::string& hint) override;
  // The tip window that shows the hint, for tests and tooling; none until a
  // hint is set.
  HWND Tip() const { return tip_; }

 private:
  SIZE TextExtent(const std::string& text) const;
  // The text's extent broken at its spaces into lines at most `room` wide,
  // as the static control breaks it when it wraps.
  SIZE WrappedExtent(const std::string& text, int room) const;
  void FitText(const std::string& text);
  // Where the text goes, in the window's pixels.
  TLabel::Placement Placed(const std::string& text) const;

  TLabel& label_;
  HWND tip_ = nullptr;
  std::wstring hint_;
};

class Win32Button final : public NativeButton, public Win32SubclassedControl {
 public:
  Win32Button(Win32FormWindow& parent, TButton& button);
  ~Win32Button() override;
  void SetBounds(int left, int top, int width, int height) override;
  void SetCaption(const std::string& caption) override;

 protected:
  bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  TButton& button_;
};

class Win32Grid final : public NativeGrid, public Win32OwnClassWindow {
 public:
  Win32Grid(Win32FormWindow& parent, TStringGrid& grid);
  ~Win32Grid() override;
  static void Register();
  static void Unregister();
  void SetBounds(int left, int top, int width, int height) override;
  void Invalidate() override;
  int TextWidth(const std::string& text) const override;

 private:
  LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam) override;
  void WindowGone(HWND hwnd) override;
  void Paint(HDC dc, const RECT& client) const;

  Win32FormWindow& parent_;
  TStringGrid& grid_;
  HFONT font_ = nullptr;
  Win32CellTip tip_;
};

}  // namespace vcl::win32
