// Quillmere.exe as a user meets it: its own process, started on a fixture
// device map in the registry it shares with this driver (one Wine session),
// and handled only from outside, through its windows, as a user's clicks
// would be.
//
// What this proves end to end is what another process can see: the window's
// caption and size, the count label, the Find button, the notices and the
// error box the real program shows (text, caption, icon, button, owner), the
// tip the pointer brings up over a port, and its exit codes. The grid's cells
// are not read here: the grid draws them itself, and a device context can be
// drawn into only by the process that made it. The in-process window tests
// check the cells, and the probe and command-line tests under Wine the real
// opens; so whether COM3 below reads "in used" is theirs to tell, and here
// Find only has to finish over it. The tip tells it in words, and is read.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "manifest_of.h"
#include "modal_boxes.h"
#include "port_holder.h"
#include "registry_fixture.h"

namespace {

using gui_testing::ClassOf;
using gui_testing::WindowText;

// cmake/wine-run.sh makes these links, as tests/ui/win32/CMakeLists.txt asks
// it to: COM1 and COM10 lead to idle pseudo-terminals, COM3 to nothing, COM5
// to a node that refuses every open as Windows refuses a held port.
constexpr const char* kIdlePort = "COM1";
constexpr const char* kHighIdlePort = "COM10";
constexpr const char* kPortLinkedToNothing = "COM3";
constexpr const char* kRefusedPort = "COM5";

// #32770 is the dialog class that message boxes use.
constexpr const char* kDialogClass = "#32770";

// Long enough for a slow, loaded machine; what does not happen by then is a
// failure, never a hang.
constexpr DWORD kPatienceMs = 20000;

bool WaitUntil(const std::function<bool()>& condition) {
  for (DWORD waited = 0;; waited += 20) {
    if (condition()) return true;
    if (waited >= kPatienceMs) return false;
    Sleep(20);
  }
}

std::vector<HWND> VisibleTopLevelWindowsOf(DWORD processId) {
  struct Search {
    DWORD processId;
    std::vector<HWND> found;
  } search{processId, {}};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s.processId && IsWindowVisible(window)) s.found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> ChildrenOfClass(HWND parent, const std::string& className) {
  std::vector<HWND> found;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) == className) found.push_back(child);
  }
  return found;
}

// The colours of a rectangle of `source`, one 0x00RRGGBB value a pixel.
using Pixels = std::vector<std::uint32_t>;

Pixels Capture(HDC source, const RECT& area) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return {};
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;  // top row first
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  const HDC dc = CreateCompatibleDC(source);
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(dc, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  Pixels pixels;
  if (bitmap != nullptr) {
    const HGDIOBJ previous = SelectObject(dc, bitmap);
    BitBlt(dc, 0, 0, width, height, source, area.left, area.top, SRCCOPY);
    GdiFlush();
    const auto* first = static_cast<const std::uint32_t*>(bits);
    pixels.assign(first, first + width * height);
    for (std::uint32_t& pixel : pixels) pixel &= 0xFFFFFF;  // the fourth byte is not a colour
    SelectObject(dc, previous);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  return pixels;
}

Pixels OnScreen(HWND window) {
  RECT area{};
  GetWindowRect(window, &area);
  const HDC screen = GetDC(nullptr);
  Pixels pixels = Capture(screen, area);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// `icon` as a static of this size draws it, over `background`.
Pixels Drawn(HICON icon, int width, int height, std::uint32_t background) {
  const HDC screen = GetDC(nullptr);
  const HDC dc = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ previous = SelectObject(dc, bitmap);
  const HBRUSH brush =
      CreateSolidBrush(RGB((background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF));
  const RECT all{0, 0, width, height};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  DrawIconEx(dc, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
  Pixels pixels = Capture(dc, all);
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// Which of the system's icons the icon static shows, by name. The program's
// icon handle means nothing in this process, so what is compared is what the
// screen shows. The system icons leave their corners clear, so the static's
// corner is the background the icon is drawn over.
std::string SystemIconShownBy(HWND iconStatic) {
  struct Named {
    const char* name;
    LPCSTR id;
  };
  const Named icons[] = {
      {"stop", IDI_HAND},         {"exclamation", IDI_EXCLAMATION}, {"information", IDI_ASTERISK},
      {"question", IDI_QUESTION}, {"application", IDI_APPLICATION},
  };
  const Pixels shown = OnScreen(iconStatic);
  if (shown.empty()) return "nothing";
  RECT area{};
  GetWindowRect(iconStatic, &area);
  for (const Named& icon : icons) {
    if (shown == Drawn(LoadIconA(nullptr, icon.id), area.right - area.left, area.bottom - area.top,
                       shown.front())) {
      return icon.name;
    }
  }
  return "none of the system icons";
}

// What a message box shows, read from outside.
struct Box {
  HWND window = nullptr;
  std::string text;
  std::string caption;
  std::vector<std::string> buttons;
  HWND okButton = nullptr;
  HWND owner = nullptr;
  HWND iconStatic = nullptr;
  bool hasIcon = false;
};

Box ReadBox(HWND window) {
  Box box;
  box.window = window;
  box.caption = WindowText(window);
  // 0xFFFF: the id of a message box's text.
  char text[1024] = {};
  GetDlgItemTextA(window, 0xFFFF, text, sizeof text);
  box.text = text;
  box.owner = GetWindow(window, GW_OWNER);
  for (HWND child : ChildrenOfClass(window, "Button")) {
    if (!IsWindowVisible(child)) continue;
    box.buttons.push_back(WindowText(child));
    if (GetDlgCtrlID(child) == IDOK) box.okButton = child;
  }
  for (HWND child : ChildrenOfClass(window, "Static")) {
    if ((GetWindowLongPtrA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
    box.iconStatic = child;
    // The handle is the program's: only whether there is one tells here.
    box.hasIcon = IsWindowVisible(child) && SendMessageA(child, STM_GETICON, 0, 0) != 0;
  }
  return box;
}

// Quillmere.exe, running; stopped by force if a test ends before it does, so
// that a failing test leaves nothing running.
class RunningProgram {
 public:
  explicit RunningProgram(const std::string& arguments = "") {
    const char* exe = std::getenv("QUILLMERE_EXE");
    if (exe == nullptr) throw std::runtime_error("QUILLMERE_EXE is not set");
    std::string commandLine = std::string(1, '"').append(exe).append("\"");
    if (!arguments.empty()) commandLine += " " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process_)) {
      throw std::runtime_error("cannot start " + commandLine + ": error " +
                               std::to_string(GetLastError()));
    }
  }
  ~RunningProgram() {
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, 255);
      WaitForSingleObject(process_.hProcess, kPatienceMs);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  std::vector<HWND> VisibleWindows() const {
    return VisibleTopLevelWindowsOf(process_.dwProcessId);
  }

  // The main window: the program's one visible top-level window that is not a
  // message box, once it shows.
  HWND WaitForMainWindow() const { return WaitForWindow(false); }

  // The message box that is up, once there is one.
  HWND WaitForBox() const { return WaitForWindow(true); }

  bool HasEnded() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0; }

  // What a wait that gave up saw of the program: whether it still runs, and
  // each window it shows, with its class, its text and whether it takes input.
  std::string Seen() const {
    if (HasEnded()) {
      DWORD code = 0;
      GetExitCodeProcess(process_.hProcess, &code);
      return "the program had ended, with " + std::to_string(code);
    }
    std::string seen = "the program still ran, showing";
    const std::vector<HWND> windows = VisibleWindows();
    if (windows.empty()) seen += " no window";
    for (HWND window : windows) {
      seen += " [" + ClassOf(window) + " \"" + WindowText(window) + "\"" +
              (IsWindowEnabled(window) ? "" : ", taking no input") + "]";
    }
    return seen;
  }

  // The exit code, or nothing if the program did not end in time.
  std::optional<DWORD> WaitForExit() const {
    if (WaitForSingleObject(process_.hProcess, kPatienceMs) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  HWND WaitForWindow(bool box) const {
    HWND found = nullptr;
    WaitUntil([&] {
      for (HWND window : VisibleWindows()) {
        if ((ClassOf(window) == kDialogClass) == box) found = window;
      }
      return found != nullptr;
    });
    return found;
  }

  PROCESS_INFORMATION process_{};
};

// A posted click: a sent one would not come back while the box it opens is up.
void Click(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

// Presses the box's OK button, as a user would, and waits for the box to go.
bool Dismiss(const Box& box) {
  if (box.okButton == nullptr) return false;
  Click(box.okButton);
  return WaitUntil([&] { return !IsWindow(box.window); });
}

class QuillmereExe : public testing_support::SerialCommTest {};

TEST(QuillmereExeFile, CarriesTheApplicationManifest) {
  const char* exe = std::getenv("QUILLMERE_EXE");
  ASSERT_NE(exe, nullptr);
  const std::string manifest = testing_support::ManifestOf(exe);
  ASSERT_FALSE(manifest.empty());
  for (const char* request : testing_support::kManifestRequests) {
    EXPECT_NE(manifest.find(request), std::string::npos) << request;
  }
}

TEST_F(QuillmereExe, ShowsTheCountFindsTwiceAndEndsWithZeroWhenClosed) {
  // Three ports, and one entry whose number names no row: counted, not listed.
  SerialComm().SetString("\\Device\\Serial0", kIdlePort);
  SerialComm().SetString("\\Device\\Serial2", kPortLinkedToNothing);
  SerialComm().SetString("\\Device\\VCP0", kHighIdlePort);
  SerialComm().SetString("\\Device\\VCP9", "COM256");

  RunningProgram program;
  const HWND main = program.WaitForMainWindow();
  ASSERT_NE(main, nullptr) << "the main window did not show; " << program.Seen();
  EXPECT_EQ(WindowText(main), "Quillmere");
  EXPECT_EQ(GetWindow(main, GW_OWNER), nullptr);
  RECT outer{};
  GetWindowRect(main, &outer);
  EXPECT_EQ(outer.right - outer.left, 384);
  EXPECT_EQ(outer.bottom - outer.top, 278);

  const std::vector<HWND> labels = ChildrenOfClass(main, "Static");
  ASSERT_EQ(labels.size(), 1u) << "the count label";
  EXPECT_EQ(WindowText(labels[0]), "4 COM Ports");
  const std::vector<HWND> buttons = ChildrenOfClass(main, "Button");
  ASSERT_EQ(buttons.size(), 1u);
  const HWND find = buttons[0];
  EXPECT_EQ(WindowText(find), "Find");

  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE("Find, press " + std::to_string(press));
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(main) != FALSE; }))
        << "the main window never took input again; " << program.Seen();
    Click(find);
    const HWND shown = program.WaitForBox();
    ASSERT_NE(shown, nullptr) << "no notice after Find; " << program.Seen();
    const Box box = ReadBox(shown);
    EXPECT_EQ(box.text, "Completed!!");
    EXPECT_EQ(box.caption, "Quillmere");
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
    EXPECT_FALSE(box.hasIcon) << "a notice, not an error";
    EXPECT_EQ(box.owner, main);
    EXPECT_FALSE(IsWindowEnabled(main)) << "the window waits while the notice is up";
    ASSERT_TRUE(Dismiss(box)) << "the notice did not go; " << program.Seen();
    EXPECT_EQ(WindowText(labels[0]), "4 COM Ports") << "Find leaves the count as it was";
  }
  EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(main) != FALSE; }))
      << "the main window never took input again; " << program.Seen();
  EXPECT_FALSE(program.HasEnded()) << "Find must not end the program";

  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.WaitForExit(), std::optional<DWORD>(0)) << program.Seen();
}

TEST_F(QuillmereExe, AnEntryThatIsNotTextIsShownInTheErrorBoxAndEndsWithOne) {
  struct Case {
    const char* what;
    DWORD type;
    std::string data;
  };
  const Case cases[] = {
      {"a number", REG_DWORD, std::string("\x01\x00\x00\x00", 4)},
      {"raw bytes that read as a port", REG_BINARY, "COM2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SerialComm().DeleteAllValues();
    SerialComm().SetString("\\Device\\Serial0", kIdlePort);
    SerialComm().SetBytes("\\Device\\Odd", c.type, c.data);

    RunningProgram program;
    const HWND shown = program.WaitForBox();
    ASSERT_NE(shown, nullptr) << "no error box; " << program.Seen();
    const Box box = ReadBox(shown);
    // The message ends in a quote, so no full stop is added.
    EXPECT_EQ(box.text, "Invalid data type for '\\Device\\Odd'");
    EXPECT_EQ(box.caption, "Quillmere") << "the program's own name";
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(box.owner, nullptr) << "there is no window of the program to own it";
    ASSERT_TRUE(box.hasIcon);
    // The box may not have been painted yet when it is first seen.
    std::string icon;
    WaitUntil([&] { return (icon = SystemIconShownBy(box.iconStatic)) == "stop"; });
    EXPECT_EQ(icon, "stop");
    for (HWND window : program.VisibleWindows()) {
      EXPECT_EQ(ClassOf(window), kDialogClass)
          << "\"" << WindowText(window) << "\" showed beside the error box";
    }
    ASSERT_TRUE(Dismiss(box)) << "the error box did not go; " << program.Seen();
    EXPECT_EQ(program.WaitForExit(), std::optional<DWORD>(1)) << program.Seen();
  }
}

// The box wraps the help to its own width: a line break kept from the
// terminal's text would break its lines short, at the terminal's places.
TEST_F(QuillmereExe, TheHelpBoxShowsParagraphsWhole) {
  RunningProgram program("--help");
  const HWND shown = program.WaitForBox();
  ASSERT_NE(shown, nullptr) << "no help box";
  const Box box = ReadBox(shown);
  for (const char* whole :
       {"usage: quillmere [--watch]\n",
        "\nOpens a window that lists the serial ports the system has registered, each in the "
        "row of its COM number; Find tells which can be opened exclusively now. ",
        "\n--watch  follow the system's ports: the table is read again whenever a port comes or "
        "goes, and the row of a port that came is selected\n",
        "\n-h, --help  this text\n"}) {
    EXPECT_NE(box.text.find(whole), std::string::npos) << "looked for:\n"
                                                       << whole << "\nin:\n"
                                                       << box.text;
  }
  ASSERT_TRUE(Dismiss(box)) << "the help box did not go";
  EXPECT_EQ(program.WaitForExit(), std::optional<DWORD>(0));
}

// The tip as a user sees it: the pointer rests on a held port's row after
// Find, and the tip that comes up is read from the program's own tooltip.
TEST_F(QuillmereExe, TheTipOverAHeldPortTellsWhatItIsAndWhoHoldsIt) {
  // The device map names COM5 as Wine names the holder's handle on COM1.
  SerialComm().SetString(testing_support::WineNameOf(kIdlePort), kRefusedPort);
  const testing_support::FixtureDevice arduino(
      {L"USB\\VID_2341&PID_0043\\75033303031351", L"COM5", L"USB\\VID_2341&PID_0043&REV_0001",
       L"Arduino Uno (COM5)", L"Arduino LLC", L"usbser", L"Arduino Uno"});
  const testing_support::PortHolderProcess holder(kIdlePort);

  RunningProgram program;
  const HWND main = program.WaitForMainWindow();
  ASSERT_NE(main, nullptr) << "the main window did not show; " << program.Seen();
  const std::vector<HWND> grids = ChildrenOfClass(main, "QuillmereStringGrid");
  ASSERT_EQ(grids.size(), 1u);
  Click(ChildrenOfClass(main, "Button").at(0));
  const HWND notice = program.WaitForBox();
  ASSERT_NE(notice, nullptr) << "no notice after Find; " << program.Seen();
  ASSERT_TRUE(Dismiss(ReadBox(notice))) << "the notice did not go; " << program.Seen();

  // The middle of row 5's location cell, at the designed 96 DPI: columns of
  // 90 and rows of 25 pixels, each with a grid line after it. The window
  // opens on its one port, COM5, scrolled to the top: the first row below
  // the header.
  const POINT inGrid{91 + 45, 1 * 26 + 12};
  POINT inCell = inGrid;
  ClientToScreen(grids[0], &inCell);
  SetCursorPos(inCell.x, inCell.y);
  // Moving the pointer across processes does not reach the program as a move
  // under Wine, so the move is posted as the system would post it.
  PostMessageA(grids[0], WM_MOUSEMOVE, 0, MAKELPARAM(inGrid.x, inGrid.y));
  std::wstring tip;
  const bool shown = WaitUntil([&] {
    for (HWND window : program.VisibleWindows()) {
      if (ClassOf(window) != "tooltips_class32") continue;
      // A tooltip answers WM_GETTEXT with the text it shows, across processes.
      wchar_t text[1024] = {};
      DWORD_PTR length = 0;
      SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                          SMTO_ABORTIFHUNG, kPatienceMs, &length);
      tip.assign(text, length);
      return !tip.empty();
    }
    return false;
  });
  ASSERT_TRUE(shown) << "no tip came up over COM5; " << program.Seen();
  EXPECT_EQ(tip,
            L"Name: Arduino Uno (COM5)\n"
            L"Product: Arduino Uno\n"
            L"Manufacturer: Arduino LLC\n"
            L"Serial number: 75033303031351\n"
            L"USB ID: 2341:0043\n"
            L"Driver: usbser\n"
            L"In use: another program holds it: hold_port.exe (" +
                std::to_wstring(holder.Pid()) + L", open, user " + testing_support::OurUserName() +
                L")\nTo free it: taskkill /PID " + std::to_wstring(holder.Pid()));

  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.WaitForExit(), std::optional<DWORD>(0)) << program.Seen();
}

}  // namespace
