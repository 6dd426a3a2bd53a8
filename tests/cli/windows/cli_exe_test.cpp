// quillmere-cli.exe as a user runs it: its own process, the real registry, the
// real device opens.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "device_fixture.h"
#include "manifest_of.h"
#include "numbers_fixture.h"
#include "port_holder.h"
#include "quillmere_version.h"
#include "registry_fixture.h"
#include "serial_ports.h"

namespace {

struct Outcome {
  DWORD code;
  std::string out;
  std::string err;
};

// A file the child writes one of its streams to, read once it has ended.
class OutputFile {
 public:
  explicit OutputFile(const char* name) {
    char directory[MAX_PATH];
    GetTempPathA(sizeof directory, directory);
    path_ = std::string(directory) + name;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    handle_ = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
      throw std::runtime_error("cannot create " + path_ + ": error " +
                               std::to_string(GetLastError()));
    }
  }
  ~OutputFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    DeleteFileA(path_.c_str());
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  HANDLE Handle() const { return handle_; }

  // Windows' text mode ends lines with CR LF; the tests compare lines.
  std::string Text() {
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    std::ifstream file(path_, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    std::string result = text.str();
    std::erase(result, '\r');
    return result;
  }

 private:
  std::string path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Runs the program; its standard output goes to `output` when given, else
// to a file whose text is handed back. A watchdog ends a run that would go
// on for good (code kStillRunning); it is no measure of speed.
constexpr DWORD kStillRunning = 0xDEAD;
Outcome RunCli(const std::string& arguments, HANDLE output = nullptr) {
  const char* exe = std::getenv("QUILLMERE_CLI_EXE");
  if (exe == nullptr) throw std::runtime_error("QUILLMERE_CLI_EXE is not set");

  OutputFile out("quillmere-cli.out");
  OutputFile err("quillmere-cli.err");
  const PROCESS_INFORMATION process =
      testing_support::StartWithHandles(exe, arguments, GetStdHandle(STD_INPUT_HANDLE),
                                        output != nullptr ? output : out.Handle(), err.Handle());
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, kStillRunning);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {code, out.Text(), err.Text()};
}

class QuillmereCliExe : public testing_support::SerialCommTest {
 protected:
  void RegisterPorts() {
    SerialComm().SetString("\\Device\\VCP0", "COM10");
    SerialComm().SetString("\\Device\\Serial0", "COM1");
    SerialComm().SetString("\\Device\\Gone", testing_support::kPortLinkedToNothing);
    SerialComm().SetString("\\Device\\Unnumbered", "COM0");
  }
};

TEST_F(QuillmereCliExe, PrintsTheRegisteredPortsAsJson) {
  RegisterPorts();
  const Outcome listed = RunCli("--json");
  EXPECT_EQ(listed.code, 0u);
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(nlohmann::json::parse(listed.out), nlohmann::json::parse(R"({
      "label": "4 COM Ports", "count": 4,
      "ports": [
        {"number": 1, "port": "COM1", "location": "\\Device\\Serial0", "status": ""},
        {"number": 10, "port": "COM10", "location": "\\Device\\VCP0", "status": ""},
        {"number": 200, "port": "COM200", "location": "\\Device\\Gone", "status": ""}]})"));

  const Outcome found = RunCli("--json --find");
  EXPECT_EQ(found.code, 0u);
  const auto ports = nlohmann::json::parse(found.out)["ports"];
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0]["status"], "is free");
  EXPECT_EQ(ports[1]["status"], "is free");
  EXPECT_EQ(ports[2]["status"], "in used");
}

TEST_F(QuillmereCliExe, DescribesEachPortByTheDeviceThatHoldsItsName) {
  SerialComm().SetString("\\Device\\USBSER000", "COM10");
  SerialComm().SetString("\\Device\\Serial0", "COM1");
  const testing_support::FixtureDevice arduino(
      {L"USB\\VID_2341&PID_0043\\75033303031351", L"COM10", L"USB\\VID_2341&PID_0043&REV_0001",
       L"Arduino Uno (COM10)", L"Arduino LLC", L"usbser", L"Arduino Uno"});

  const Outcome listed = RunCli("--json");
  EXPECT_EQ(listed.code, 0u);
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(nlohmann::json::parse(listed.out), nlohmann::json::parse(R"j({
      "label": "2 COM Ports", "count": 2,
      "ports": [
        {"number": 1, "port": "COM1", "location": "\\Device\\Serial0", "status": ""},
        {"number": 10, "port": "COM10", "location": "\\Device\\USBSER000", "status": "",
         "device": {"driver": "usbser", "friendly_name": "Arduino Uno (COM10)",
                    "usb": {"vid": "2341", "pid": "0043", "manufacturer": "Arduino LLC",
                            "product": "Arduino Uno", "serial": "75033303031351"}}}]})j"));

  const Outcome wide = RunCli("--long");
  EXPECT_EQ(wide.out,
            "COM Port  Physical Location  In Use  Description\n"
            "COM1      \\Device\\Serial0\n"
            "COM10     \\Device\\USBSER000          Arduino Uno\n"
            "2 COM Ports\n");
}

// A reader that has gone (a closed pipe) ends the program quietly with 141,
// as on Linux; the C runtime would call it "Invalid argument".
TEST_F(QuillmereCliExe, AReaderThatHasGoneEndsItQuietly) {
  RegisterPorts();
  for (const char* arguments : {"--long", "--json", "--help", "--watch --json"}) {
    SCOPED_TRACE(arguments);
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    ASSERT_TRUE(CreatePipe(&reader, &writer, &inheritable, 0));
    CloseHandle(reader);
    const Outcome ran = RunCli(arguments, writer);
    CloseHandle(writer);
    EXPECT_EQ(ran.code, 141u);
    EXPECT_EQ(ran.err, "");
  }
}

// A held port end to end: the refused open, who holds it, and what it is.
// Wine lets a second open through, so COM5's link leads to a node that
// refuses every open as Windows refuses a held port ("access denied"); its
// name in the device map is the name Wine gives the holder's handle on COM3.
TEST_F(QuillmereCliExe, TellsWhoHoldsABusyPortAndWhatItIs) {
  const std::string held = testing_support::WineNameOf("COM3");
  SerialComm().SetString(held, testing_support::kRefusedPort);
  SerialComm().SetString("\\Device\\Serial0", "COM1");
  const testing_support::FixtureDevice arduino(
      {L"USB\\VID_2341&PID_0043\\75033303031351", L"COM5", L"USB\\VID_2341&PID_0043&REV_0001",
       L"Arduino Uno (COM5)", L"Arduino LLC", L"usbser", L"Arduino Uno"});
  const testing_support::PortHolderProcess holder("COM3");
  const std::string user = testing_support::OurUserNameUtf8();
  const std::string holderText =
      "hold_port.exe (" + std::to_string(holder.Pid()) + ", open, user " + user + ")";

  const Outcome found = RunCli("--json --find --long");
  EXPECT_EQ(found.code, 0u) << found.err;
  const auto ports = nlohmann::json::parse(found.out)["ports"];
  ASSERT_EQ(ports.size(), 2u) << found.out;
  EXPECT_EQ(ports[0]["status"], "is free");
  EXPECT_EQ(ports[0]["holders"], nlohmann::json::array());
  nlohmann::json expected = nlohmann::json::parse(R"j({
      "number": 5, "port": "COM5", "status": "in used", "free": false, "reason": "held",
      "device": {"driver": "usbser", "friendly_name": "Arduino Uno (COM5)",
                 "usb": {"vid": "2341", "pid": "0043", "manufacturer": "Arduino LLC",
                         "product": "Arduino Uno", "serial": "75033303031351"}}})j");
  expected["location"] = held;
  expected["holders"] = {
      {{"pid", holder.Pid()}, {"command", "hold_port.exe"}, {"how", "open"}, {"user", user}}};
  EXPECT_EQ(ports[1], expected);

  const Outcome table = RunCli("--find --long");
  EXPECT_EQ(table.code, 0u);
  EXPECT_NE(table.out.find(holderText), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("Arduino Uno"), std::string::npos) << table.out;
}

// A COM name that leads to a device that is no serial port (here /dev/null,
// which opens like any device) is no port a program could use.
TEST_F(QuillmereCliExe, APortOnADeviceThatIsNoSerialPortIsNotFree) {
  SerialComm().SetString("\\Device\\Serial0", "COM1");
  SerialComm().SetString("\\Device\\Other", testing_support::kPortOnAnotherDevice);
  const Outcome found = RunCli("--json --find");
  EXPECT_EQ(found.code, 0u) << found.err;
  const auto ports = nlohmann::json::parse(found.out)["ports"];
  ASSERT_EQ(ports.size(), 2u) << found.out;
  EXPECT_EQ(ports[0]["status"], "is free");
  EXPECT_EQ(ports[1]["port"], testing_support::kPortOnAnotherDevice);
  EXPECT_EQ(ports[1]["status"], "in used");
  EXPECT_EQ(ports[1]["reason"], "gone");
}

// On a console, as a user at a prompt sees it: a name outside the console's
// code page (1252 here) reads as Windows holds it, and the console is left in
// its own code page.
TEST_F(QuillmereCliExe, AConsoleShowsNamesOutsideItsCodePage) {
  const std::wstring names[] = {L"\\Device\\S\u00e9rial0", L"\\Device\\\u03a9"};
  for (const std::wstring& name : names) {
    const std::wstring port = &name == &names[0] ? L"COM1" : L"COM10";
    testing_support::Check(RegSetValueExW(SerialComm().Handle(), name.c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(port.c_str()),
                                          static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t))),
                           "writing a value");
  }
  FreeConsole();  // whatever console Wine gave this test, a real one in its place
  ASSERT_TRUE(AllocConsole());
  const UINT codePage = GetConsoleOutputCP();
  ASSERT_NE(codePage, static_cast<UINT>(CP_UTF8));

  const char* exe = std::getenv("QUILLMERE_CLI_EXE");
  ASSERT_NE(exe, nullptr);
  std::string commandLine = std::string(1, '"').append(exe).append("\"");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process));
  const bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(process.hProcess, kStillRunning);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_TRUE(ended) << "quillmere-cli.exe still ran 60 s after it started on the console";

  const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
  std::wstring shown(static_cast<std::size_t>(info.dwSize.X) * 4, L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()), {0, 0},
                              &read);
  CloseHandle(screen);
  for (const std::wstring& name : names) {
    EXPECT_NE(shown.find(name), std::wstring::npos) << "not on the console";
  }
  EXPECT_EQ(GetConsoleOutputCP(), codePage);
  // The console stays: without one, each later program would get a console
  // host of its own, which inherits the files the tests hand their programs.
}

TEST(QuillmereCliExeFile, CarriesTheApplicationManifest) {
  const std::string manifest = testing_support::ManifestOf(std::getenv("QUILLMERE_CLI_EXE"));
  ASSERT_FALSE(manifest.empty());
  for (const char* request : testing_support::kManifestRequests) {
    EXPECT_NE(manifest.find(request), std::string::npos) << request;
  }
}

// What Explorer's properties and installers read of the program, as the
// window's program carries it.
TEST(QuillmereCliExeFile, CarriesTheVersionInformation) {
  const char* exe = std::getenv("QUILLMERE_CLI_EXE");
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(exe, &ignored);
  ASSERT_NE(size, 0u) << "no version information in " << exe;
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(exe, 0, size, info.data()));
  const auto value = [&](const std::string& name) {
    void* text = nullptr;
    UINT length = 0;
    const std::string path = "\\StringFileInfo\\040904E4\\" + name;
    if (!VerQueryValueA(info.data(), path.c_str(), &text, &length) || length == 0) {
      return std::string("(none)");
    }
    return std::string(static_cast<const char*>(text));
  };
  EXPECT_EQ(value("ProductName"), "Quillmere");
  EXPECT_EQ(value("ProductVersion"), QUILLMERE_VERSION_TEXT);
  EXPECT_EQ(value("FileVersion"), QUILLMERE_VERSION_TEXT);
  EXPECT_EQ(value("OriginalFilename"), "quillmere-cli.exe");
  EXPECT_EQ(value("InternalName"), "quillmere-cli");
  EXPECT_NE(value("FileDescription"), "(none)");
  void* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", &fixed, &length));
  const auto* version = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  EXPECT_EQ(version->dwFileVersionMS,
            static_cast<DWORD>(QUILLMERE_VERSION_MAJOR << 16 | QUILLMERE_VERSION_MINOR));
  EXPECT_EQ(version->dwFileVersionLS, static_cast<DWORD>(QUILLMERE_VERSION_PATCH << 16));
  EXPECT_EQ(version->dwFileType, static_cast<DWORD>(VFT_APP));
}

// A port is asked for by the name the user knows it by, as Windows spells
// names: in any case, and whole (COM1 is not COM10).
TEST_F(QuillmereCliExe, MatchTakesThePortsNameInAnyCase) {
  RegisterPorts();
  struct Case {
    const char* match;
    DWORD code;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"com10", 0,
       "COM Port  Physical Location  In Use\nCOM10     \\Device\\VCP0\n"
       "4 COM Ports, 1 matched\n",
       ""},
      {"COM1", 0,
       "COM Port  Physical Location  In Use\nCOM1      \\Device\\Serial0\n"
       "4 COM Ports, 1 matched\n",
       ""},
      {"COM9", 3, "", "quillmere-cli: no listed port matches 'COM9'\n"},
  };
  for (const Case& c : cases) {
    const Outcome matched = RunCli(std::string("--match ") + c.match);
    EXPECT_EQ(matched.code, c.code) << c.match;
    EXPECT_EQ(matched.out, c.out) << c.match;
    EXPECT_EQ(matched.err, c.err) << c.match;
  }
}

TEST_F(QuillmereCliExe, PrintsTheTableWithFind) {
  RegisterPorts();
  const Outcome found = RunCli("--find");
  EXPECT_EQ(found.code, 0u);
  EXPECT_EQ(found.out,
            "COM Port  Physical Location  In Use\n"
            "COM1      \\Device\\Serial0    is free\n"
            "COM10     \\Device\\VCP0       is free\n"
            "COM200    \\Device\\Gone       in used\n"
            "4 COM Ports\n");
}

TEST_F(QuillmereCliExe, ExitStatusTellsWhatWentWrong) {
  SerialComm().SetString("\\Device\\Serial0", "COM1");
  SerialComm().SetBytes("\\Device\\Odd", REG_BINARY, "COM2");
  const Outcome unreadable = RunCli("");
  EXPECT_EQ(unreadable.code, 2u);
  EXPECT_EQ(unreadable.out, "");
  EXPECT_EQ(unreadable.err, "quillmere-cli: Invalid data type for '\\Device\\Odd'\n");

  const Outcome usage = RunCli("--frob");
  EXPECT_EQ(usage.code, 64u);

  DeleteSerialCommKey();
  const Outcome unopened = RunCli("--json");
  EXPECT_EQ(unopened.code, 1u);
  // Then what could not be read, and the system's reason, in its words.
  const std::string said =
      "Open NG!!\nquillmere-cli: cannot read "
      "HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM: ";
  EXPECT_TRUE(unopened.err.starts_with(said)) << unopened.err;
  EXPECT_GT(unopened.err.size(), said.size() + 1) << "a reason follows";
  EXPECT_EQ(unopened.err.back(), '\n');
  auto json = nlohmann::json::parse(unopened.out);
  const std::string detail = json["error"].value("detail", "");
  EXPECT_TRUE(detail.starts_with("HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM: "))
      << unopened.out;
  EXPECT_EQ(unopened.err, "Open NG!!\nquillmere-cli: cannot read " + detail + "\n")
      << "the same reason on both streams";
  json["error"].erase("detail");
  EXPECT_EQ(json, nlohmann::json::parse(
                      R"({"label": "--------------", "error": {"kind": "listing"}, "ports": []})"));
}

// --watch as a script reads it: the lines come one by one through a pipe, each
// as the device map changes.
// quillmere-cli.exe --watch --json as a script reads it: one event a line.
class WatchProcess {
 public:
  explicit WatchProcess(const std::string& arguments = "--watch --json") {
    const char* exe = std::getenv("QUILLMERE_CLI_EXE");
    if (exe == nullptr) throw std::runtime_error("QUILLMERE_CLI_EXE is not set");
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd_, &writeEnd, &inheritable, 0)) {
      throw std::runtime_error("cannot make a pipe");
    }
    SetHandleInformation(readEnd_, HANDLE_FLAG_INHERIT, 0);
    try {
      process_ = testing_support::StartWithHandles(exe, arguments, GetStdHandle(STD_INPUT_HANDLE),
                                                   writeEnd, GetStdHandle(STD_ERROR_HANDLE));
    } catch (...) {
      CloseHandle(writeEnd);
      throw;
    }
    CloseHandle(writeEnd);
  }
  ~WatchProcess() {
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    CloseHandle(readEnd_);
  }
  WatchProcess(const WatchProcess&) = delete;
  WatchProcess& operator=(const WatchProcess&) = delete;

  // "listed <count>", "added COMn", "removed COMn"; "(ended)" when the watch
  // has ended, "(nothing)" when it has told nothing for long (a watch that
  // missed the change would otherwise hang the test).
  std::string NextEvent() {
    const std::string line = NextLine();
    if (line.starts_with("(")) return line;
    const auto event = nlohmann::json::parse(line);
    if (event["event"] == "listed") return "listed " + std::to_string(event["ports"].size());
    return event["event"].get<std::string>() + " " + event["port"]["port"].get<std::string>();
  }

  // The next line as it was written, or "(ended)" or "(nothing)" as above.
  std::string NextLine() {
    for (int look = 0;; ++look) {
      if (const auto end = buffered_.find('\n'); end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        std::erase(line, '\r');
        return line;
      }
      DWORD available = 0;
      if (!PeekNamedPipe(readEnd_, nullptr, 0, nullptr, &available, nullptr)) {
        return buffered_.empty() ? "(ended)" : std::exchange(buffered_, {});
      }
      if (available == 0) {
        if (look >= 2000) return "(nothing)";
        Sleep(10);
        continue;
      }
      char chunk[4096];
      DWORD got = 0;
      if (!ReadFile(readEnd_, chunk, sizeof chunk, &got, nullptr) || got == 0) return "(ended)";
      buffered_.append(chunk, got);
    }
  }

  // Its exit code, once it has ended by itself; kStillRunning after a
  // watchdog's wait.
  DWORD Wait() {
    if (WaitForSingleObject(process_.hProcess, 60000) != WAIT_OBJECT_0) return kStillRunning;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  HANDLE readEnd_ = nullptr;
  PROCESS_INFORMATION process_{};
  std::string buffered_;
};

TEST_F(QuillmereCliExe, WatchTellsAValueAddedAndDeleted) {
  SerialComm().SetString("\\Device\\Serial0", "COM1");
  WatchProcess watch;
  EXPECT_EQ(watch.NextEvent(), "listed 1");
  SerialComm().SetString("\\Device\\VCP0", "COM10");
  EXPECT_EQ(watch.NextEvent(), "added COM10");
  RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, testing_support::kSerialCommPath, "\\Device\\VCP0");
  EXPECT_EQ(watch.NextEvent(), "removed COM10");
}

// An adapter plugged while the program waits or watches: Windows registers
// its device, then its driver names its port in SERIALCOMM. Another port's
// device is there from the start, so that the devices are read before the
// new one comes; each look must read them again.
const testing_support::DeviceSpec kLegacyPort{
    L"ACPI\\PNP0501\\0",      L"COM1",   L"ACPI\\PNP0501", L"Communications Port (COM1)",
    L"(Standard port types)", L"Serial", std::nullopt};
const testing_support::DeviceSpec kArduino{L"USB\\VID_2341&PID_0043\\75033303031351",
                                           L"COM10",
                                           L"USB\\VID_2341&PID_0043&REV_0001",
                                           L"Arduino Uno (COM10)",
                                           L"Arduino LLC",
                                           L"usbser",
                                           L"Arduino Uno"};

TEST_F(QuillmereCliExe, AWaitFindsABoardPluggedMeanwhileByItsUsbIdentity) {
  SerialComm().SetString("\\Device\\Serial0", "COM1");
  const testing_support::FixtureDevice legacy(kLegacyPort);
  WatchProcess wait("--wait --match 2341:0043 --timeout 60");
  // Time enough for it to list what there is and to wait; if it has not, it
  // finds the board at its first look, which proves less but is no wrong
  // answer.
  Sleep(500);
  const testing_support::FixtureDevice arduino(kArduino);
  SerialComm().SetString("\\Device\\USBSER000", "COM10");
  std::vector<std::string> lines;
  for (std::string line = wait.NextLine(); !line.starts_with("("); line = wait.NextLine()) {
    lines.push_back(line);
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{"COM Port  Physical Location  In Use",
                                      "COM10     \\Device\\USBSER000", "2 COM Ports, 1 matched"}));
  EXPECT_EQ(wait.Wait(), 0u);
}

TEST_F(QuillmereCliExe, TheAddedEventOfABoardPluggedMeanwhileCarriesItsDevice) {
  SerialComm().SetString("\\Device\\Serial0", "COM1");
  const testing_support::FixtureDevice legacy(kLegacyPort);
  WatchProcess watch;
  const auto listed = nlohmann::json::parse(watch.NextLine());
  EXPECT_EQ(listed["ports"][0]["device"]["friendly_name"], "Communications Port (COM1)");
  const testing_support::FixtureDevice arduino(kArduino);
  SerialComm().SetString("\\Device\\USBSER000", "COM10");
  const std::string line = watch.NextLine();
  ASSERT_FALSE(line.starts_with("(")) << line;
  const auto added = nlohmann::json::parse(line);
  EXPECT_EQ(added["event"], "added");
  EXPECT_EQ(added["port"]["port"], "COM10");
  EXPECT_EQ(added["port"]["device"]["friendly_name"], "Arduino Uno (COM10)");
  EXPECT_EQ(added["port"]["device"]["usb"]["vid"], "2341");
  EXPECT_EQ(added["port"]["device"]["usb"]["serial"], "75033303031351");
}

// Wine does not tell a watcher that the key it watches was deleted; the
// watch looks again, and follows the key made anew (volatile, as everything
// below HARDWARE must be) and the ports written into it later.
TEST_F(QuillmereCliExe, WatchFollowsTheDeviceMapDeletedAndMadeAgain) {
  SerialComm().SetString("\\Device\\Serial0", "COM1");
  WatchProcess watch;
  EXPECT_EQ(watch.NextEvent(), "listed 1");
  DeleteSerialCommKey();
  testing_support::FixtureKey again(HKEY_LOCAL_MACHINE, testing_support::kSerialCommPath,
                                    REG_OPTION_VOLATILE);
  again.SetString("\\Device\\VCP0", "COM10");
  std::vector<std::string> events{watch.NextEvent(), watch.NextEvent()};
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (std::vector<std::string>{"added COM10", "removed COM1"}));
  // Told by the key made anew, which the watch now listens to.
  again.SetString("\\Device\\VCP1", "COM11");
  EXPECT_EQ(watch.NextEvent(), "added COM11");
  RegDeleteValueA(again.Handle(), "\\Device\\VCP0");
  EXPECT_EQ(watch.NextEvent(), "removed COM10");
}

TEST_F(QuillmereCliExe, NumbersTellsTheKeptAndTakenNumbersAndTheNextOne) {
  SerialComm().SetString("\\Device\\Serial0", "COM1");
  SerialComm().SetString("\\Device\\VCP0", "COM3");
  const testing_support::SeenDevices seen;

  const Outcome table = RunCli("--numbers");
  EXPECT_EQ(table.code, 0u);
  EXPECT_EQ(table.err, "");
  EXPECT_EQ(table.out, testing_support::SeenDevices::kTable);

  const Outcome json = RunCli("--numbers --json");
  EXPECT_EQ(json.code, 0u);
  const auto numbers = nlohmann::json::parse(json.out).at("numbers");
  EXPECT_EQ(numbers.at("next"), nlohmann::json::parse(R"({"number": 4, "port": "COM4"})"));
  EXPECT_EQ(numbers.at("taken").size(), 2u);
  ASSERT_EQ(numbers.at("kept").size(), 2u);
  EXPECT_EQ(numbers.at("kept")[0].at("device").at("usb"),
            nlohmann::json::parse(R"({"vid": "1a86", "pid": "7523"})"));
  EXPECT_EQ(numbers.at("skipped").size(), 2u);

  // The numbers are told against the listing: a map that cannot be read
  // ends the report as it ends a listing.
  DeleteSerialCommKey();
  const Outcome unopened = RunCli("--numbers");
  EXPECT_EQ(unopened.code, 1u);
  EXPECT_EQ(unopened.out, "");
  EXPECT_EQ(unopened.err.substr(0, 10), "Open NG!!\n");
}

}  // namespace
