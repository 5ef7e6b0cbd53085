// Tests of saving registry trees and values and putting them back: exact bytes of every value type,
// keys made since removed, the other view left alone, the JSON form and its refusals.
#include "engine/registry_snapshot.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "registry_test_support.h"
#include "util/json_utils.h"

using regtest::kView32;
using regtest::kView64;

namespace {

const wchar_t kTestRoot[] = L"SOFTWARE\\QORTestSnapshot";
const wchar_t kTree[] = L"SOFTWARE\\QORTestSnapshot\\Tree";
// The saved places are in the 32-bit view, which a 64-bit test program reaches only through the
// view flag: a call that left it out would act on the other view, which must stay as it was.
constexpr REGSAM kPlaceView = kView32;
constexpr REGSAM kOtherView = kView64;

std::string Wide(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}
std::string WideZ(const std::wstring& text) { return Wide(text) + std::string(2, '\0'); }

std::string Hex(const std::vector<BYTE>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (BYTE b : bytes) hex += {kDigits[b >> 4], kDigits[b & 15]};
  return hex;
}

// A tree as lines "path|name|type|bytes", in the order the registry lists it: two trees are the
// same when their listings are.
void List(const regtest::KeyCopy& key, const std::string& path, std::vector<std::string>& lines) {
  for (const auto& [name, value] : key.values) {
    lines.push_back(path + "|" + testing::PrintToString(name) + "|" + std::to_string(value.type) + "|" + Hex(value.bytes));
  }
  for (const auto& [name, sub] : key.subkeys) {
    const std::string subPath = path + "\\" + testing::PrintToString(name);
    lines.push_back(subPath);
    List(sub, subPath, lines);
  }
}

// The listing of HKLM\path in the view; a missing key lists as the single line "missing".
std::vector<std::string> Listing(const std::wstring& path, REGSAM view) {
  regtest::KeyCopy copy;
  if (!regtest::CopyKey(HKEY_LOCAL_MACHINE, path, view, copy)) return {"missing"};
  std::vector<std::string> lines;
  List(copy, "", lines);
  return lines;
}

void DeleteValue(const std::wstring& path, REGSAM view, const std::wstring& name) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE | view, &key), ERROR_SUCCESS);
  EXPECT_EQ(::RegDeleteValueW(key, name.c_str()), ERROR_SUCCESS);
  ::RegCloseKey(key);
}

void SetDword(const std::wstring& path, REGSAM view, const std::wstring& name, DWORD data) {
  regtest::SetValue(path, view, name, REG_DWORD, &data, sizeof data);
}

// Every value type, with the bytes that a completing or converting write would change: strings
// without their terminating zero, of odd length and of one byte, a list without its final zero,
// empty data and the default value.
struct ValueCase {
  const wchar_t* name;
  DWORD type;
  std::string bytes;
};
std::vector<ValueCase> OddValues() {
  return {
      {L"", REG_SZ, WideZ(L"default")},
      {L"unterminated", REG_SZ, Wide(L"ab")},
      {L"odd length", REG_SZ, std::string("a\0b", 3)},
      {L"one byte", REG_SZ, "x"},
      {L"empty string", REG_SZ, ""},
      {L"expand", REG_EXPAND_SZ, WideZ(L"%TEMP%\\qor")},
      {L"expand unterminated", REG_EXPAND_SZ, Wide(L"%TEMP%")},
      {L"multi", REG_MULTI_SZ, Wide(std::wstring(L"a\0bc\0\0", 6))},
      {L"multi without its end", REG_MULTI_SZ, Wide(std::wstring(L"a\0bc", 4))},
      {L"binary", REG_BINARY, std::string("\x00\xff\x10\x00", 4)},
      {L"empty binary", REG_BINARY, ""},
      {L"dword", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
      {L"qword", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
      {L"none", REG_NONE, std::string("\x00\x01", 2)},
      {L"unknown type", 0x4711, "zz"},
  };
}

class RegistrySnapshotTest : public testing::Test {
 protected:
  void TearDown() override {
    regtest::RemoveKey(kTestRoot, kView64);
    regtest::RemoveKey(kTestRoot, kView32);
  }

  // The test tree: every odd value at its top and in a nested subkey, an empty subkey.
  void MakeTree(REGSAM view) {
    for (const ValueCase& value : OddValues()) {
      regtest::SetExactValue(kTree, view, value.name, value.type, value.bytes);
      regtest::SetExactValue(std::wstring(kTree) + L"\\Sub\\Deeper", view, value.name, value.type, value.bytes);
    }
    regtest::SetString(std::wstring(kTree) + L"\\Sub", view, L"plain", L"1");
    HKEY empty = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kTree) + L"\\Empty").c_str(), 0, nullptr, 0,
                                KEY_WRITE | view, nullptr, &empty, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(empty);
    // The fixture itself must hold the odd bytes, or the comparisons below prove nothing.
    for (const ValueCase& value : OddValues()) {
      const auto stored = regtest::ReadRaw(kTree, view, value.name);
      ASSERT_TRUE(stored.has_value()) << testing::PrintToString(std::wstring(value.name));
      EXPECT_EQ(std::string(stored->bytes.begin(), stored->bytes.end()), value.bytes)
          << testing::PrintToString(std::wstring(value.name));
    }
  }

  regtest::KeyGuard m_keys{{{kTestRoot, kView64}, {kTestRoot, kView32}}};
};

TEST_F(RegistrySnapshotTest, ATreeComesBackWithEveryValueExactlyAndTheOtherViewUntouched) {
  MakeTree(kPlaceView);
  regtest::SetString(kTree, kOtherView, L"other view", L"kept");
  const std::vector<std::string> before = Listing(kTree, kPlaceView);
  const std::vector<std::string> otherView = Listing(kTree, kOtherView);

  const auto saved = SaveRegistryTree({HKEY_LOCAL_MACHINE, kTree, kPlaceView});
  ASSERT_TRUE(saved.has_value());
  ASSERT_TRUE(saved->key.has_value());
  EXPECT_EQ(saved->key->values.size(), OddValues().size());

  // What an install step might do: values added, changed in type and bytes, deleted; subkeys
  // added and deleted.
  SetDword(kTree, kPlaceView, L"unterminated", 7);
  regtest::SetString(kTree, kPlaceView, L"", L"changed");
  regtest::SetString(kTree, kPlaceView, L"added", L"new");
  DeleteValue(kTree, kPlaceView, L"binary");
  regtest::SetString(std::wstring(kTree) + L"\\Sub\\Added\\Below", kPlaceView, L"x", L"1");
  regtest::RemoveKey(std::wstring(kTree) + L"\\Empty", kPlaceView);
  regtest::SetExactValue(std::wstring(kTree) + L"\\Sub\\Deeper", kPlaceView, L"odd length", REG_SZ, WideZ(L"a"));
  ASSERT_NE(Listing(kTree, kPlaceView), before);

  for (int run = 1; run <= 2; ++run) {
    EXPECT_TRUE(RestoreRegistryTree(*saved)) << "run " << run;
    EXPECT_EQ(Listing(kTree, kPlaceView), before) << "run " << run;
    EXPECT_EQ(Listing(kTree, kOtherView), otherView) << "run " << run;
  }
  // Gone altogether since: made again.
  regtest::RemoveKey(kTree, kPlaceView);
  EXPECT_TRUE(RestoreRegistryTree(*saved));
  EXPECT_EQ(Listing(kTree, kPlaceView), before);
}

TEST_F(RegistrySnapshotTest, ATreeThatDidNotExistIsRemovedWithEverythingMadeSince) {
  regtest::SetString(kTestRoot, kPlaceView, L"parent", L"stays");
  const std::vector<std::string> parentBefore = Listing(kTestRoot, kPlaceView);
  const auto saved = SaveRegistryTree({HKEY_LOCAL_MACHINE, kTree, kPlaceView});
  ASSERT_TRUE(saved.has_value());
  EXPECT_FALSE(saved->key.has_value());

  MakeTree(kPlaceView);
  for (int run = 1; run <= 2; ++run) {
    EXPECT_TRUE(RestoreRegistryTree(*saved)) << "run " << run;
    EXPECT_FALSE(regtest::KeyExists(kTree, kPlaceView)) << "run " << run;
    EXPECT_EQ(Listing(kTestRoot, kPlaceView), parentBefore) << "run " << run;
  }
  // Nothing at all on the way: nothing to do.
  regtest::RemoveKey(kTestRoot, kPlaceView);
  EXPECT_TRUE(RestoreRegistryTree(*saved));
  EXPECT_FALSE(regtest::KeyExists(kTestRoot, kPlaceView));
}

TEST_F(RegistrySnapshotTest, AValueComesBackAsItWasAndKeysMadeForItGo) {
  const std::wstring key = std::wstring(kTestRoot) + L"\\Values";
  const std::wstring deep = std::wstring(kTestRoot) + L"\\New\\Deeper";
  struct Case {
    const char* name;
    std::wstring path;
    std::function<void()> arrange;
    std::function<void()> change;  // what the install step does
    bool valueExisted;
    std::wstring firstMissingKey;
  };
  const Case cases[] = {
      {"an existing value overwritten with another type",
       key,
       [&] { regtest::SetExactValue(key, kPlaceView, L"v", REG_SZ, Wide(L"old")); },
       [&] { SetDword(key, kPlaceView, L"v", 5); },
       true,
       L""},
      {"an existing value deleted with its key",
       key,
       [&] { regtest::SetExactValue(key, kPlaceView, L"v", REG_MULTI_SZ, Wide(std::wstring(L"a\0b", 3))); },
       [&] { regtest::RemoveKey(key, kPlaceView); },
       true,
       L""},
      {"a missing value in an existing key",
       key,
       [&] { regtest::SetString(key, kPlaceView, L"other", L"stays"); },
       [&] { regtest::SetString(key, kPlaceView, L"v", L"new"); },
       false,
       L""},
      {"a missing key two levels deep",
       deep,
       [&] { regtest::SetString(kTestRoot, kPlaceView, L"parent", L"stays"); },
       [&] {
         regtest::SetString(deep, kPlaceView, L"v", L"new");
         regtest::SetString(std::wstring(kTestRoot) + L"\\New\\Sibling", kPlaceView, L"x", L"1");
       },
       false,
       std::wstring(kTestRoot) + L"\\New"},
  };
  for (const Case& c : cases) {
    regtest::RemoveKey(kTestRoot, kPlaceView);
    regtest::RemoveKey(kTestRoot, kOtherView);
    regtest::SetString(c.path, kOtherView, L"v", L"other view");
    c.arrange();
    const std::vector<std::string> before = Listing(kTestRoot, kPlaceView);
    const std::vector<std::string> otherView = Listing(kTestRoot, kOtherView);

    const auto saved = SaveRegistryValue({HKEY_LOCAL_MACHINE, c.path, kPlaceView}, L"v");
    ASSERT_TRUE(saved.has_value()) << c.name;
    EXPECT_EQ(saved->value.has_value(), c.valueExisted) << c.name;
    EXPECT_EQ(saved->firstMissingKey, c.firstMissingKey) << c.name;

    c.change();
    ASSERT_NE(Listing(kTestRoot, kPlaceView), before) << c.name;
    for (int run = 1; run <= 2; ++run) {
      EXPECT_TRUE(RestoreRegistryValue(*saved)) << c.name << ", run " << run;
      EXPECT_EQ(Listing(kTestRoot, kPlaceView), before) << c.name << ", run " << run;
      EXPECT_EQ(Listing(kTestRoot, kOtherView), otherView) << c.name << ", run " << run;
    }
  }
}

TEST_F(RegistrySnapshotTest, PlacesThatWouldDeleteABranchOrAreNoPlaceAreRefused) {
  struct Case {
    const char* name;
    RegistryPlace place;
    bool valueTaken;  // a value of the key may still be saved
  };
  const Case cases[] = {
      {"a key directly below the machine root", {HKEY_LOCAL_MACHINE, L"\\SOFTWARE\\", kPlaceView}, true},
      {"a key directly below the user's root", {HKEY_CURRENT_USER, L"Software", 0}, true},
      {"another root", {HKEY_USERS, L".DEFAULT\\QORTestSnapshot", 0}, false},
      {"another view flag", {HKEY_LOCAL_MACHINE, kTree, KEY_WOW64_64KEY | KEY_WOW64_32KEY}, false},
      {"no path", {HKEY_LOCAL_MACHINE, L"\\\\", kPlaceView}, false},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_FALSE(SaveRegistryTree(c.place).has_value()) << c.name;
    EXPECT_FALSE(RestoreRegistryTree({c.place, std::nullopt})) << c.name;
    EXPECT_EQ(SaveRegistryValue(c.place, L"QORTestSnapshot").has_value(), c.valueTaken) << c.name;
    ASSERT_FALSE(log.Lines().empty()) << c.name;
    for (const std::string& line : log.Lines()) {
      EXPECT_EQ(line.rfind("ERROR [RegistrySnapshot::", 0), 0u) << c.name << ": " << line;
    }
  }
  EXPECT_TRUE(regtest::KeyExists(L"SOFTWARE\\Microsoft", kPlaceView));
  // A missing level directly below the user's root would have to be deleted whole.
  LogCapture log;
  EXPECT_FALSE(SaveRegistryValue({HKEY_CURRENT_USER, L"QORTestSnapshotMissing\\Below", 0}, L"v").has_value());
  EXPECT_TRUE(log.Has("ERROR [RegistrySnapshot::SaveValue] refused, a missing key directly below the root: "
                      "HKCU\\QORTestSnapshotMissing"))
      << log.Dump();
}

// Through the journal's text form and back.
Json::Value ThroughText(const Json::Value& json) { return ParseJson(WriteJsonCompact(json)); }

TEST_F(RegistrySnapshotTest, SavedFormsComeBackEqualFromTheirJson) {
  MakeTree(kView64);
  const auto tree = SaveRegistryTree({HKEY_LOCAL_MACHINE, kTree, kView64});
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(SavedRegTreeFromJson(ThroughText(ToJson(*tree))), tree);
  const SavedRegTree missing{{HKEY_CLASSES_ROOT, L"QORTestSnapshot.file", kView32}, std::nullopt};
  EXPECT_EQ(SavedRegTreeFromJson(ThroughText(ToJson(missing))), missing);
  // Names UTF-8 cannot carry as they are: a lone surrogate, a leading byte-order mark.
  SavedRegKey odd;
  odd.values.push_back({std::wstring(1, wchar_t(0xD800)) + L"x", REG_BINARY, {0xAB, 0x00, 0xFF}});
  odd.subkeys.push_back({std::wstring(1, wchar_t(0xFEFF)) + L"mark", SavedRegKey{}});
  const SavedRegTree oddTree{{HKEY_CURRENT_USER, L"Software\\QORTestSnapshot", 0}, odd};
  const Json::Value oddJson = ToJson(oddTree);
  EXPECT_EQ(SavedRegTreeFromJson(ThroughText(oddJson)), oddTree);
  EXPECT_EQ(oddJson["root"].asString(), "HKCU");
  EXPECT_EQ(oddJson["key"]["values"][0]["bytes"].asString(), "ab00ff");

  regtest::SetExactValue(kTree, kView64, L"v", REG_SZ, Wide(L"ab"));
  const auto value = SaveRegistryValue({HKEY_LOCAL_MACHINE, kTree, kView64}, L"v");
  ASSERT_TRUE(value.has_value() && value->value.has_value());
  EXPECT_EQ(SavedRegValueStateFromJson(ThroughText(ToJson(*value))), value);
  const auto absent = SaveRegistryValue({HKEY_LOCAL_MACHINE, std::wstring(kTree) + L"\\A\\B", kView64}, L"");
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(absent->firstMissingKey, std::wstring(kTree) + L"\\A");
  EXPECT_EQ(SavedRegValueStateFromJson(ThroughText(ToJson(*absent))), absent);
}

TEST_F(RegistrySnapshotTest, MalformedJsonIsRefused) {
  SavedRegKey key;
  key.values.push_back({L"v", REG_BINARY, {0x01, 0xAB}});
  key.subkeys.push_back({L"Sub", SavedRegKey{}});
  const Json::Value tree = ToJson(SavedRegTree{{HKEY_LOCAL_MACHINE, kTree, kView64}, key});
  const Json::Value value = ToJson(SavedRegValueState{{HKEY_LOCAL_MACHINE, std::wstring(kTree) + L"\\A\\B", kView64},
                                                      L"v",
                                                      std::nullopt,
                                                      std::wstring(kTree) + L"\\A"});
  ASSERT_TRUE(SavedRegTreeFromJson(tree).has_value());
  ASSERT_TRUE(SavedRegValueStateFromJson(value).has_value());
  using Change = std::function<void(Json::Value&)>;
  struct Case {
    const char* name;
    bool ofTree;
    Change change;
  };
  const Case cases[] = {
      {"not an object", true, [](Json::Value& j) { j = Json::Value(Json::arrayValue); }},
      {"another root", true, [](Json::Value& j) { j["root"] = "HKU"; }},
      {"no root", true, [](Json::Value& j) { j.removeMember("root"); }},
      {"another view", true, [](Json::Value& j) { j["view"] = "16"; }},
      {"a view as a number", true, [](Json::Value& j) { j["view"] = 256; }},
      {"an empty path", true, [](Json::Value& j) { j["path"] = ""; }},
      {"a path not written so", true, [](Json::Value& j) { j["path"] = "SOFTWARE\\\\QORTestSnapshot"; }},
      {"a branch root", true, [](Json::Value& j) { j["path"] = "SOFTWARE"; }},
      {"a path in bad hex", true,
       [](Json::Value& j) {
         j["path"] = Json::Value(Json::objectValue);
         j["path"]["utf16le"] = "410";
       }},
      {"no key member", true, [](Json::Value& j) { j.removeMember("key"); }},
      {"a key that is text", true, [](Json::Value& j) { j["key"] = "x"; }},
      {"no values", true, [](Json::Value& j) { j["key"].removeMember("values"); }},
      {"upper-case hex", true, [](Json::Value& j) { j["key"]["values"][0]["bytes"] = "01AB"; }},
      {"half a byte", true, [](Json::Value& j) { j["key"]["values"][0]["bytes"] = "01a"; }},
      {"a negative type", true, [](Json::Value& j) { j["key"]["values"][0]["type"] = -1; }},
      {"a type beyond 32 bits", true, [](Json::Value& j) { j["key"]["values"][0]["type"] = Json::UInt64(1) << 32; }},
      {"a type as text", true, [](Json::Value& j) { j["key"]["values"][0]["type"] = "3"; }},
      {"a value without a name", true, [](Json::Value& j) { j["key"]["values"][0].removeMember("name"); }},
      {"a subkey name with a separator", true, [](Json::Value& j) { j["key"]["subkeys"][0]["name"] = "A\\B"; }},
      {"an empty subkey name", true, [](Json::Value& j) { j["key"]["subkeys"][0]["name"] = ""; }},
      {"a subkey without its lists", true, [](Json::Value& j) { j["key"]["subkeys"][0].removeMember("subkeys"); }},
      {"text not UTF-8", true, [](Json::Value& j) { j["key"]["subkeys"][0]["name"] = "\xC3"; }},
      {"no value member", false, [](Json::Value& j) { j.removeMember("value"); }},
      {"no value name", false, [](Json::Value& j) { j.removeMember("value_name"); }},
      {"a missing level off the path", false,
       [](Json::Value& j) { j["first_missing_key"] = "SOFTWARE\\QORTestSnapshot\\Other"; }},
      {"a missing level cut inside a name", false,
       [](Json::Value& j) { j["first_missing_key"] = "SOFTWARE\\QORTestSnapshot\\Tr"; }},
      {"a missing branch root", false, [](Json::Value& j) { j["first_missing_key"] = "SOFTWARE"; }},
      {"a value below a missing level", false,
       [](Json::Value& j) {
         j["value"] = Json::Value(Json::objectValue);
         j["value"]["type"] = 1;
         j["value"]["bytes"] = "";
       }},
  };
  for (const Case& c : cases) {
    Json::Value changed = c.ofTree ? tree : value;
    c.change(changed);
    if (c.ofTree) {
      EXPECT_FALSE(SavedRegTreeFromJson(changed).has_value()) << c.name;
    } else {
      EXPECT_FALSE(SavedRegValueStateFromJson(changed).has_value()) << c.name;
    }
  }
}

}  // namespace
