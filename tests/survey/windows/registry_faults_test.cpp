// The survey over SERIALCOMM when the registry hands it the extremes it
// allows, and when the key changes while the survey reads it. The changes
// are made at exact moments, between two calls the device map makes, by
// hooking this program's imports of those calls (import_hook.h).
#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "cli/cli.h"
#include "cli/output.h"
#include "import_hook.h"
#include "problem_printing.h"
#include "registry_fixture.h"
#include "survey/enumeration.h"
#include "survey/windows/device_map.h"
#include "survey/windows/port_probe.h"

namespace {

using testing_support::FixtureKey;
using testing_support::ImportHook;

// What the survey made of SERIALCOMM: its rows as "row:port|location" and
// the count, or the error that stopped it.
struct Survey {
  std::vector<std::string> rows;
  std::string caption;
  std::string error;
};

// Long runs of one character shortened to "<c>*<n>", so that a failure
// shows names of thousands of characters in a line.
std::string Shortened(const std::string& text) {
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t run = 1;
    while (at + run < text.size() && text[at + run] == text[at]) ++run;
    shown += run > 8 ? std::string(1, text[at]) + "*" + std::to_string(run) : text.substr(at, run);
    at += run;
  }
  return shown;
}

Survey SurveySerialComm() {
  Survey survey;
  survey::RegistryDeviceMap map;
  const survey::Listing listing = survey::ListEntries(map);
  if (listing.problem && listing.problem->kind == survey::Problem::Kind::kEntry) {
    survey.error = listing.problem->detail;
  }
  if (!listing.Listed()) return survey;
  for (const survey::PortRecord& port : listing.ports) {
    survey.rows.push_back(std::to_string(port.number) + ":" + port.name + "|" +
                          Shortened(port.location));
  }
  survey.caption = std::to_string(listing.count) + " COM Ports";
  return survey;
}

// A value name as the survey carries it.
std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

void SetWideValue(FixtureKey& key, const std::wstring& name, DWORD type, const void* data,
                  DWORD bytes) {
  testing_support::Check(
      RegSetValueExW(key.Handle(), name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes),
      "writing a value");
}

using SerialCommExtremes = testing_support::SerialCommTest;

// The registry allows value names of up to 16,383 characters.
TEST_F(SerialCommExtremes, NamesOfTheLongestLengthAreListedWhole) {
  const std::wstring names[] = {std::wstring(16383, L'v'), std::wstring(16382, L'v') + L"w",
                                std::wstring(16383, L'\u00e9')};
  const std::wstring ports[] = {L"COM1", L"COM2", L"COM3"};
  for (int i = 0; i < 3; ++i) {
    SetWideValue(SerialComm(), names[i], REG_SZ, ports[i].c_str(),
                 static_cast<DWORD>((ports[i].size() + 1) * sizeof(wchar_t)));
  }

  const Survey survey = SurveySerialComm();
  EXPECT_EQ(survey.error, "");
  EXPECT_EQ(survey.rows, (std::vector<std::string>{"1:COM1|" + Shortened(Utf8(names[0])),
                                                   "2:COM2|" + Shortened(Utf8(names[1])),
                                                   "3:COM3|" + Shortened(Utf8(names[2]))}));
  EXPECT_EQ(survey.caption, "3 COM Ports");
}

// Names are read as Windows holds them, whether the ANSI code page has their
// characters or not, and reach the JSON report as UTF-8; the probe opens the
// port by its name.
TEST_F(SerialCommExtremes, NamesOutsideTheAnsiCodePageReachTheJsonReportWhole) {
  const std::wstring names[] = {L"\\Device\\S\u00e9rial0",
                                L"\\Device\\\u4e32\u53e3"
                                L"0",
                                L"\u03a9"};
  const std::wstring ports[] = {L"COM1", L"COM3", L"COM10"};
  for (int i = 0; i < 3; ++i) {
    SetWideValue(SerialComm(), names[i], REG_SZ, ports[i].c_str(),
                 static_cast<DWORD>((ports[i].size() + 1) * sizeof(wchar_t)));
  }

  survey::MapLister lister(std::make_unique<survey::RegistryDeviceMap>());
  survey::Win32PortProbe probe;
  cli::StringOutput out, err;
  ASSERT_EQ(cli::Run({"--json", "--find"}, lister, probe, out, err), cli::kListed) << err.Text();
  const auto report = nlohmann::json::parse(out.Text());
  EXPECT_EQ(report["label"], "3 COM Ports");
  ASSERT_EQ(report["ports"].size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(report["ports"][i]["location"], Utf8(names[i]));
    EXPECT_EQ(report["ports"][i]["status"], "is free") << "COM1, COM3 and COM10 are idle";
  }
}

// The registry is read wide and carried as UTF-8: the number is read from the
// data's fourth character, however many bytes its first three take.
TEST_F(SerialCommExtremes, TheNumberIsReadFromTheFourthCharacter) {
  const std::pair<std::wstring, std::wstring> values[] = {
      {L"\\Device\\Serial1", L"COM2"},
      {L"\\Device\\Omega", L"\u03a912"},     // three characters: no number, no row 2
      {L"\\Device\\Acute", L"C\u00e98"},     // three characters: no row 8
      {L"\\Device\\Cedilla", L"\u00c7OM7"},  // four: port 7
  };
  for (const auto& [name, port] : values) {
    SetWideValue(SerialComm(), name, REG_SZ, port.c_str(),
                 static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t)));
  }
  const Survey survey = SurveySerialComm();
  EXPECT_EQ(survey.error, "");
  EXPECT_EQ(survey.rows, (std::vector<std::string>{"2:COM2|\\Device\\Serial1",
                                                   "7:\xC3\x87OM7|\\Device\\Cedilla"}));
  EXPECT_EQ(survey.caption, "4 COM Ports");
}

// What RegSetValueExW cannot do: a name is a counted string to the registry,
// and may hold a NUL.
extern "C" NTSTATUS NTAPI NtSetValueKey(HANDLE key, PUNICODE_STRING name, ULONG titleIndex,
                                        ULONG type, PVOID data, ULONG size);

void SetCountedValue(FixtureKey& key, std::wstring name, const std::wstring& port) {
  UNICODE_STRING counted{};
  counted.Buffer = name.data();
  counted.Length = counted.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  std::wstring data = port;
  const NTSTATUS status = NtSetValueKey(key.Handle(), &counted, 0, REG_SZ, data.data(),
                                        static_cast<ULONG>((data.size() + 1) * sizeof(wchar_t)));
  ASSERT_EQ(status, 0) << "writing a value of " << name.size() << " characters";
}

// A name that is no Unicode text (a lone surrogate) is shown with U+FFFD in
// its place, and one with a NUL inside is shown whole; each is read by the
// name the registry holds, so two names shown alike keep their own data, and
// the name cut at its NUL (a value of its own here) is not read in its place.
TEST_F(SerialCommExtremes, NamesUtf8CannotCarryAreListedAndReadByTheirOwnName) {
  const std::wstring nul(1, L'\0');
  SetCountedValue(SerialComm(), L"\\Device\\Sur\xD800x", L"COM4");
  SetCountedValue(SerialComm(), L"\\Device\\Sur\xDC00x", L"COM6");
  SetCountedValue(SerialComm(), L"\\Device\\Nul" + nul + L"Hidden", L"COM5");
  SetCountedValue(SerialComm(), L"\\Device\\Nul", L"COM8");
  // Which of the two shown alike comes first is the registry's own order.
  std::vector<std::string> surrogatePorts;
  for (DWORD index = 0;; ++index) {
    wchar_t name[64];
    DWORD length = std::size(name);
    if (RegEnumValueW(SerialComm().Handle(), index, name, &length, nullptr, nullptr, nullptr,
                      nullptr) != ERROR_SUCCESS) {
      break;
    }
    const std::wstring_view listed(name, length);
    if (listed == L"\\Device\\Sur\xD800x") surrogatePorts.push_back("COM4");
    if (listed == L"\\Device\\Sur\xDC00x") surrogatePorts.push_back("COM6");
  }
  ASSERT_EQ(surrogatePorts.size(), 2u);

  const std::string shownSurrogate = "\\Device\\Sur\xEF\xBF\xBDx";
  const std::string shownNul("\\Device\\Nul\0Hidden", 18);
  const Survey survey = SurveySerialComm();
  EXPECT_EQ(survey.error, "");
  EXPECT_EQ(survey.rows,
            (std::vector<std::string>{"4:COM4|" + shownSurrogate, "5:COM5|" + shownNul,
                                      "6:COM6|" + shownSurrogate, "8:COM8|\\Device\\Nul"}));
  EXPECT_EQ(survey.caption, "4 COM Ports");

  // Each entry keeps the name the registry holds, and its own data.
  survey::RegistryDeviceMap map;
  ASSERT_TRUE(map.Open());
  const std::vector<survey::DeviceMapEntry> entries = map.Entries();
  map.Close();
  std::vector<std::string> read;
  std::vector<std::u16string> held;
  for (const survey::DeviceMapEntry& entry : entries) {
    if (entry.name != shownSurrogate) continue;
    read.push_back(entry.data);
    held.push_back(entry.heldName);
  }
  ASSERT_EQ(read, surrogatePorts) << "each read in the order listed";
  const std::u16string surrogates[] = {u"\\Device\\Sur\xD800x", u"\\Device\\Sur\xDC00x"};
  EXPECT_EQ(held,
            (read.front() == "COM4" ? std::vector<std::u16string>{surrogates[0], surrogates[1]}
                                    : std::vector<std::u16string>{surrogates[1], surrogates[0]}));
  const auto withNul =
      std::find_if(entries.begin(), entries.end(),
                   [&](const survey::DeviceMapEntry& entry) { return entry.name == shownNul; });
  ASSERT_NE(withNul, entries.end());
  EXPECT_EQ(withNul->data, "COM5");
  EXPECT_EQ(withNul->heldName, std::u16string(u"\\Device\\Nul\0Hidden", 18));

  // The command line lists them too, its report carrying the names whole.
  survey::MapLister cliLister(std::make_unique<survey::RegistryDeviceMap>());
  survey::Win32PortProbe probe;
  cli::StringOutput out, err;
  ASSERT_EQ(cli::Run({"--json"}, cliLister, probe, out, err), cli::kListed) << err.Text();
  const auto report = nlohmann::json::parse(out.Text());
  ASSERT_EQ(report["ports"].size(), 4u);
  EXPECT_EQ(report["ports"][1]["port"], "COM5");
  EXPECT_EQ(report["ports"][1]["location"], shownNul);
}

// Drivers are meant to end their text with a NUL; what is read is the text
// stored, whole characters only, whatever its length, and nothing past it.
TEST_F(SerialCommExtremes, TextWithoutItsNulReadsAsStored) {
  struct Case {
    const char* what;
    DWORD type;
    std::wstring text;
    DWORD bytes;  // stored: the text's, or fewer
    std::string read;
  };
  const std::wstring pad(40000, L' ');
  const Case cases[] = {
      {"expandable text", REG_EXPAND_SZ, L"COM4", 8, "COM4"},
      {"an odd number of bytes", REG_SZ, L"COM12", 9, "COM1"},
      {"text longer than a page", REG_SZ, L"COM5" + pad,
       static_cast<DWORD>((4 + pad.size()) * sizeof(wchar_t)),
       "COM5" + std::string(pad.size(), ' ')},
      {"a NUL inside and none at the end", REG_SZ, std::wstring(L"COM6\0junk", 9), 18, "COM6"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SetWideValue(SerialComm(), L"\\Device\\Careless" + std::to_wstring(i), cases[i].type,
                 cases[i].text.c_str(), cases[i].bytes);
  }
  // Stored through the ANSI call, which converts the text and adds nothing.
  SerialComm().SetBytes("\\Device\\CarelessAnsi", REG_SZ, "COM8");

  survey::RegistryDeviceMap map;
  ASSERT_TRUE(map.Open());
  const std::vector<survey::DeviceMapEntry> entries = map.Entries();
  map.Close();
  const auto dataOf = [&](const std::string& name) {
    for (const survey::DeviceMapEntry& entry : entries) {
      if (entry.name == name) return entry.data;
    }
    return std::string("(not listed)");
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(Shortened(dataOf("\\Device\\Careless" + std::to_string(i))),
              Shortened(cases[i].read));
  }
  EXPECT_EQ(dataOf("\\Device\\CarelessAnsi"), "COM8");
}

// Replaces RegQueryValueExW, for as long as it lives, with a version that
// changes the key once, around the first query that asks only for a size:
// before it, as a change between the listing and the read; or after it, as
// a change between the two queries a read makes.
class ChangeAroundSizeQuery {
 public:
  enum Moment { kBeforeTheRead, kBetweenTheQueries };

  ChangeAroundSizeQuery(Moment moment, std::function<void()> change)
      : hook_("RegQueryValueExW", reinterpret_cast<ULONG_PTR>(&Query)) {
    current_ = this;
    moment_ = moment;
    change_ = std::move(change);
  }
  ~ChangeAroundSizeQuery() { current_ = nullptr; }
  ChangeAroundSizeQuery(const ChangeAroundSizeQuery&) = delete;
  ChangeAroundSizeQuery& operator=(const ChangeAroundSizeQuery&) = delete;

  bool Changed() const { return !change_; }

 private:
  static LONG WINAPI Query(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                           LPDWORD size) {
    ChangeAroundSizeQuery& self = *current_;
    const bool sizeOnly = data == nullptr && self.change_;
    if (sizeOnly && self.moment_ == kBeforeTheRead) std::exchange(self.change_, nullptr)();
    const LONG result =
        self.hook_.Original<decltype(&RegQueryValueExW)>()(key, name, reserved, type, data, size);
    if (sizeOnly && self.moment_ == kBetweenTheQueries) std::exchange(self.change_, nullptr)();
    return result;
  }

  static inline ChangeAroundSizeQuery* current_ = nullptr;
  ImportHook hook_;
  Moment moment_ = kBeforeTheRead;
  std::function<void()> change_;
};

constexpr const char* kChanging = "\\Device\\Changing";

// A value rewritten while it is read is read as it was or as it is: as text,
// as not being text, or as missing; never as a failure to fetch what is
// there, which would stop the survey, nor as anything in between.
TEST_F(SerialCommExtremes, AValueChangedWhileItIsReadReadsAsItIsNow) {
  struct Case {
    const char* what;
    const char* before;  // its text before the change
    std::function<void(FixtureKey&)> change;
    std::vector<std::string> rows;
    std::string error;
  };
  const std::string invalid = std::string("Invalid data type for '") + kChanging + "'";
  const std::string dword("\x07\0\0\0", 4);
  const Case cases[] = {
      {"it grows",
       "COM1",
       [](FixtureKey& k) { k.SetString(kChanging, "COM123"); },
       {"123:COM123|\\Device\\Changing"},
       ""},
      {"it shrinks",
       "COM123",
       [](FixtureKey& k) { k.SetString(kChanging, "COM1"); },
       {"1:COM1|\\Device\\Changing"},
       ""},
      {"it becomes a number",
       "COM1",
       [&](FixtureKey& k) { k.SetBytes(kChanging, REG_DWORD, dword); },
       {},
       invalid},
      {"it becomes a number longer than its text",
       "C",
       [&](FixtureKey& k) { k.SetBytes(kChanging, REG_DWORD, dword); },
       {},
       invalid},
      {"it becomes binary data longer than its text",
       "COM1",
       [](FixtureKey& k) { k.SetBytes(kChanging, REG_BINARY, std::string(300, 'b')); },
       {},
       invalid},
      {"it loses its data",
       "COM1",
       [](FixtureKey& k) { k.SetBytes(kChanging, REG_SZ, ""); },
       {},
       ""},
      {"it is deleted",
       "COM1",
       [](FixtureKey& k) {
         testing_support::Check(RegDeleteValueA(k.Handle(), kChanging), "deleting");
       },
       {},
       ""},
  };
  for (const auto moment :
       {ChangeAroundSizeQuery::kBeforeTheRead, ChangeAroundSizeQuery::kBetweenTheQueries}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (moment == ChangeAroundSizeQuery::kBeforeTheRead
                                              ? ", after the listing"
                                              : ", between the two queries of the read"));
      SerialComm().DeleteAllValues();
      SerialComm().SetString(kChanging, c.before);
      Survey survey;
      {
        ChangeAroundSizeQuery around(moment, [&] { c.change(SerialComm()); });
        survey = SurveySerialComm();
        ASSERT_TRUE(around.Changed());
      }
      EXPECT_EQ(survey.rows, c.rows);
      EXPECT_EQ(survey.error, c.error);
    }
  }
}

// Replaces RegEnumValueW, for as long as it lives, with a version that
// changes the key once, just before the first value is enumerated: after the
// listing began, and after whatever count it took.
class ChangeBeforeEnumeration {
 public:
  explicit ChangeBeforeEnumeration(std::function<void()> change)
      : hook_("RegEnumValueW", reinterpret_cast<ULONG_PTR>(&Enumerate)) {
    current_ = this;
    change_ = std::move(change);
  }
  ~ChangeBeforeEnumeration() { current_ = nullptr; }
  ChangeBeforeEnumeration(const ChangeBeforeEnumeration&) = delete;
  ChangeBeforeEnumeration& operator=(const ChangeBeforeEnumeration&) = delete;

  bool Changed() const { return !change_; }

 private:
  static LONG WINAPI Enumerate(HKEY key, DWORD index, LPWSTR name, LPDWORD length, LPDWORD reserved,
                               LPDWORD type, LPBYTE data, LPDWORD size) {
    ChangeBeforeEnumeration& self = *current_;
    if (self.change_) std::exchange(self.change_, nullptr)();
    return self.hook_.Original<decltype(&RegEnumValueW)>()(key, index, name, length, reserved, type,
                                                           data, size);
  }

  static inline ChangeBeforeEnumeration* current_ = nullptr;
  ImportHook hook_;
  std::function<void()> change_;
};

// Every value the key holds when the values are enumerated is listed, once,
// however many there were when the listing began.
TEST_F(SerialCommExtremes, ValuesAddedOrDeletedAsTheListingBeginsAreListedAsTheKeyIsThen) {
  struct Case {
    const char* what;
    std::function<void(FixtureKey&)> change;
    std::vector<std::string> rows;
  };
  const auto remove = [](const char* name) {
    return
        [name](FixtureKey& k) { testing_support::Check(RegDeleteValueA(k.Handle(), name), name); };
  };
  const std::string longName = "\\Device\\" + std::string(300, 'A');
  const std::vector<std::string> before = {"1:COM1|\\Device\\Serial0", "2:COM2|\\Device\\Serial1",
                                           "3:COM3|\\Device\\Serial2"};
  const auto plus = [&](std::vector<std::string> rows, const std::string& row) {
    rows.push_back(row);
    std::sort(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
      return std::stoi(a) < std::stoi(b);
    });
    return rows;
  };
  const Case cases[] = {
      {"one added, ahead of the rest in name order",
       [](FixtureKey& k) { k.SetString("\\Device\\Added", "COM9"); },
       plus(before, "9:COM9|\\Device\\Added")},
      {"one added, after the rest in name order",
       [](FixtureKey& k) { k.SetString("\\Device\\ZAdded", "COM8"); },
       plus(before, "8:COM8|\\Device\\ZAdded")},
      {"one added with a longer name than any before",
       [&](FixtureKey& k) { k.SetString(longName, "COM7"); },
       plus(before, "7:COM7|" + Shortened(longName))},
      {"one deleted",
       remove("\\Device\\Serial0"),
       {"2:COM2|\\Device\\Serial1", "3:COM3|\\Device\\Serial2"}},
      {"all deleted", [](FixtureKey& k) { k.DeleteAllValues(); }, {}},
      {"one deleted and one added",
       [](FixtureKey& k) {
         testing_support::Check(RegDeleteValueA(k.Handle(), "\\Device\\Serial2"), "deleting");
         k.SetString("\\Device\\Added", "COM9");
       },
       {"1:COM1|\\Device\\Serial0", "2:COM2|\\Device\\Serial1", "9:COM9|\\Device\\Added"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SerialComm().DeleteAllValues();
    for (int i = 0; i < 3; ++i) {
      SerialComm().SetString("\\Device\\Serial" + std::to_string(i), "COM" + std::to_string(i + 1));
    }
    Survey survey;
    {
      ChangeBeforeEnumeration change([&] { c.change(SerialComm()); });
      survey = SurveySerialComm();
      ASSERT_TRUE(change.Changed());
    }
    EXPECT_EQ(survey.error, "");
    EXPECT_EQ(survey.rows, c.rows);
    EXPECT_EQ(survey.caption, std::to_string(c.rows.size()) + " COM Ports");
  }
}

}  // namespace
