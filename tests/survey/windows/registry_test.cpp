/*
 * Exercises TRegistry against a real key under HKEY_CURRENT_USER: opening, access rights, listing
 * value names, reading text and closing. Before each test the fixture builds the key through
 * FixtureKey, and the tests write their values through it, then open the same path with a
 * TRegistry and compare what it reports. Expected results come from the written data or from
 * direct Windows calls, so the class is not checked against itself.
 */
#include "vcl/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "registry_fixture.h"

namespace {

using testing_support::FixtureKey;

constexpr const char* kPath = "Software\\Quillmere tests\\TRegistry";

// A key of its own below HKEY_CURRENT_USER, fresh for every test.
class TRegistryTest : public ::testing::Test {
 protected:
  // Deleting comes first because a run that ended before TearDown would leave values behind, and
  // the listing test compares the whole set of names.
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, kPath);
    key_.emplace(HKEY_CURRENT_USER, kPath);
  }
  void TearDown() override {
    key_.reset();
    // The whole tree goes, since a test may have created subkeys such as Absent.
    RegDeleteTreeA(HKEY_CURRENT_USER, kPath);
  }

  // Valid only between SetUp and TearDown, while the optional holds a key.
  FixtureKey& Key() { return *key_; }

  // Asks Windows directly rather than through TRegistry. Any failure to open for reading counts as
  // absent, not only a missing key.
  static bool Exists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

 private:
  std::optional<FixtureKey> key_;
};

TEST_F(TRegistryTest, OpensKeysBelowItsRootAndCreatesOnlyWhenAsked) {
  Key().SetString("marker", "here");
  TRegistry registry;
  EXPECT_EQ(registry.RootKey(), HKEY_CURRENT_USER);

  for (const std::string& path : {std::string("\\") + kPath, std::string(kPath)}) {
    // Closing first keeps the second pass from succeeding on the key the first one left open.
    registry.CloseKey();
    ASSERT_TRUE(registry.OpenKey(path, false)) << path;
    EXPECT_NE(registry.CurrentKey(), nullptr);
    EXPECT_EQ(registry.ReadString("marker"), "here") << path;
  }

  const std::string absent = std::string(kPath) + "\\Absent";
  // The key opened by the loop's last pass is still current here, and the marker read below
  // depends on that.
  EXPECT_FALSE(registry.OpenKey("\\" + absent, false));
  EXPECT_FALSE(Exists(HKEY_CURRENT_USER, absent)) << "created without being asked to";
  EXPECT_EQ(registry.ReadString("marker"), "here") << "a failed open keeps the current key";

  EXPECT_TRUE(registry.OpenKey("\\" + absent, true));
  EXPECT_TRUE(Exists(HKEY_CURRENT_USER, absent));
  EXPECT_EQ(registry.ReadString("marker"), "") << "now at the new key";

  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_EQ(registry.CurrentKey(), nullptr) << "a new root closes the key below the old one";
  EXPECT_FALSE(registry.OpenKey(kPath, false)) << "the key exists below HKCU only";
}

TEST_F(TRegistryTest, OpensWithTheAccessItIsGiven) {
  const struct {
    REGSAM access;
    LONG writeResult;
  } cases[] = {
      {KEY_READ, ERROR_ACCESS_DENIED},
      {KEY_READ | KEY_SET_VALUE, ERROR_SUCCESS},
      {KEY_ALL_ACCESS, ERROR_SUCCESS},
  };
  for (const auto& [access, writeResult] : cases) {
    TRegistry registry(access);
    EXPECT_EQ(registry.Access(), access);
    ASSERT_TRUE(registry.OpenKey(kPath, false)) << access;
    const BYTE data[] = "x";
    // Written through the raw handle, so the result shows the rights the handle was opened with:
    // KEY_READ alone lacks KEY_SET_VALUE and is denied.
    EXPECT_EQ(RegSetValueExA(registry.CurrentKey(), "written", 0, REG_SZ, data, sizeof data),
              writeResult)
        << "access " << access;
  }

  TRegistry registry(KEY_ALL_ACCESS);
  // Rights are fixed when a handle is opened, so the change has to come before OpenKey to count.
  registry.SetAccess(KEY_READ);
  ASSERT_TRUE(registry.OpenKey(kPath, false));
  const BYTE data[] = "x";
  EXPECT_EQ(RegSetValueExA(registry.CurrentKey(), "written", 0, REG_SZ, data, sizeof data),
            ERROR_ACCESS_DENIED);
}

TEST_F(TRegistryTest, ListsEveryValueNameReplacingTheListsContents) {
  // The registry's longest value name, so that a buffer one byte short shows.
  const std::string longest(16383, 'v');
  // The empty name is the key's default value, which is enumerated like the others.
  const std::vector<std::string> written = {"\\Device\\Serial0", "", "with spaces", longest, "x"};
  for (const std::string& name : written) Key().SetString(name, "COM1");

  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kPath, false));
  TStringList names;
  names.Add("left over");
  registry.GetValueNames(names);

  std::vector<std::string> listed;
  for (int i = 0; i < names.Count(); ++i) listed.push_back(names[i]);
  EXPECT_EQ(listed, testing_support::RawValueNames(Key().Handle()))
      << "in the registry's own order";
  // The check above compares two listings, which could both miss a name; this one compares with
  // what was written. Both sides are sorted because the registry's order need not be the order of
  // writing.
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected = written;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

TEST_F(TRegistryTest, ListsNothingWithoutAReadableKey) {
  Key().SetString("COM1", "COM1");
  TStringList names;

  names.Add("left over");
  TRegistry closed;
  closed.GetValueNames(names);
  EXPECT_EQ(names.Count(), 0) << "no key open";

  // A key opened without KEY_QUERY_VALUE cannot tell how many values it has.
  names.Add("left over");
  TRegistry writeOnly(KEY_SET_VALUE);
  // The open itself succeeds, so the empty results below come from refused queries and not from a
  // closed key.
  ASSERT_TRUE(writeOnly.OpenKey(kPath, false));
  writeOnly.GetValueNames(names);
  EXPECT_EQ(names.Count(), 0) << "key information unreadable";
  EXPECT_EQ(writeOnly.ReadString("COM1"), "") << "value size unreadable";
}

TEST_F(TRegistryTest, ReadsTextAndRefusesOtherData) {
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;     // written as UTF-16 for the string types
    const char* expected;  // nullptr: InvalidDataType
  };
  // Explicit lengths keep the NULs inside the literals: "COM2\0junk\0" is 4 + 1 + 4 + 1 = 10
  // characters, and reading stops at the first NUL, giving "COM2". Binary data is refused only
  // when it has bytes; with none it reads as empty text.
  const Case cases[] = {
      {"plain", REG_SZ, std::string("COM1\0", 5), "COM1"},
      {"expand", REG_EXPAND_SZ, std::string("%SystemRoot%\\x\0", 16), "%SystemRoot%\\x"},
      {"no nul", REG_SZ, "COM7", "COM7"},
      {"nul inside", REG_SZ, std::string("COM2\0junk\0", 10), "COM2"},
      {"only nul", REG_SZ, std::string("\0", 1), ""},
      {"no data", REG_SZ, "", ""},
      {"empty binary", REG_BINARY, "", ""},
      {"dword", REG_DWORD, std::string("\x01\0\0\0", 4), nullptr},
      {"binary", REG_BINARY, "COM5", nullptr},
      {"multi", REG_MULTI_SZ, std::string("COM1\0COM2\0\0", 11), nullptr},
  };
  for (const Case& c : cases) {
    if (c.type == REG_SZ || c.type == REG_EXPAND_SZ || c.type == REG_MULTI_SZ) {
      // Each char becomes one wchar_t, which is correct because the texts are ASCII; the iterator
      // range carries embedded NULs along.
      Key().SetWide(c.name, c.type, std::wstring(c.bytes.begin(), c.bytes.end()));
    } else {
      Key().SetBytes(c.name, c.type, c.bytes);
    }
  }

  TRegistry registry(KEY_READ);
  ASSERT_TRUE(registry.OpenKey(kPath, false));
  for (const Case& c : cases) {
    if (c.expected != nullptr) {
      EXPECT_EQ(registry.ReadString(c.name), c.expected) << c.name;
      continue;
    }
    try {
      registry.ReadString(c.name);
      // Reached only when nothing was thrown; without it a wrongly accepted type would pass
      // unnoticed.
      ADD_FAILURE() << c.name << " read as text";
    } catch (const ERegistryException& error) {
      EXPECT_EQ(error.Message(), std::string("Invalid data type for '") + c.name + "'");
    }
  }
  EXPECT_EQ(registry.ReadString("missing"), "");
}

TEST_F(TRegistryTest, ClosingIsHarmlessAndLeavesNothingToRead) {
  Key().SetString("COM1", "COM1");
  TRegistry registry;
  registry.CloseKey();
  ASSERT_TRUE(registry.OpenKey(kPath, false));
  registry.CloseKey();
  registry.CloseKey();
  EXPECT_EQ(registry.CurrentKey(), nullptr);
  // The value is still in the registry, so the empty text comes from having no key open.
  EXPECT_EQ(registry.ReadString("COM1"), "");
  TStringList names;
  registry.GetValueNames(names);
  EXPECT_EQ(names.Count(), 0);
}

}  // namespace
