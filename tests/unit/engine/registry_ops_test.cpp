// Tests of the registry operations: view choice, value sizes, tree deletion and the autostart entry.
#include "engine/registry_ops.h"

#include <gtest/gtest.h>

#include "registry_test_support.h"

using regtest::kView32;
using regtest::kView64;

namespace {

// Checks which registry view is used, how string sizes are counted, and what the deletions and the
// autostart entry leave behind. Rules without side effects are tested as tables, and the fixtures
// then write to the real machine hive, with guards over the keys and values they use. On 64-bit
// Windows a key below SOFTWARE can exist twice, so tests often put a witness into the other view
// or check that it stayed empty. The product keys always use the 64-bit view, while the autostart
// entry follows the program's own bitness.
const wchar_t kProductKey[] = L"SOFTWARE\\VUD2020";
const wchar_t kScratchKey[] = L"SOFTWARE\\QorRegOpsTest";
// The machine-wide place behind HKEY_CLASSES_ROOT; the class tests write and check here and delete
// through the root.
const wchar_t kClassesKey[] = L"SOFTWARE\\Classes\\QorRegOpsTest";
const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// A name of the test's own, since the Run key also holds the entries of installed programs.
const wchar_t kAutoStartName[] = L"QorRegOpsTest FrontRobot";

// The stored bytes as they would be written for text with its terminating zero.
std::vector<BYTE> StringBytes(const std::wstring& text) {
  const BYTE* begin = reinterpret_cast<const BYTE*>(text.c_str());
  // One character more than the text is copied to take in the terminating zero: 4 characters give
  // (4 + 1) * 2 = 10 bytes.
  return std::vector<BYTE>(begin, begin + (text.size() + 1) * sizeof(wchar_t));
}

TEST(RegistryViewTest, EachAreaHasItsFixedView) {
  struct Case {
    RegistryArea area;
    REGSAM view;
  } cases[] = {
      {RegistryArea::kProductKeys, KEY_WOW64_64KEY},
      {RegistryArea::kAutoStart, 0},
  };
  // A flag of 0 leaves the choice to Windows, which then uses the branch of the calling program's
  // bitness.
  for (const Case& c : cases)
    EXPECT_EQ(RegistryViewFlag(c.area), c.view) << (c.area == RegistryArea::kProductKeys ? "product" : "autostart");
}

// The size is in bytes of UTF-16, with the zero included: "2026.1.0" gives (8 + 1) * 2 = 18. The
// two Chinese characters count like any others, giving 6.
TEST(RegistryViewTest, StringSizeCountsTheTerminatingZero) {
  struct Case {
    const wchar_t* text;
    DWORD bytes;
  } cases[] = {{L"", 2}, {L"x", 4}, {L"2026.1.0", 18}, {L"C:\\Program Files\\QOR", 42}, {L"\u4E2D\u6587", 6}};
  for (const Case& c : cases)
    EXPECT_EQ(RegStringByteSize(c.text), c.bytes) << testing::PrintToString(std::wstring(c.text));
}

// With the flag set, the key path itself is the target, the parent is empty and a given subkey is
// ignored. Without it, the subkey is deleted below the key path, even when it has several levels.
TEST(RegistryViewTest, TreeTargetDependsOnTheWholeKeyFlag) {
  struct Case {
    const wchar_t* keyPath;
    const wchar_t* subKey;
    bool wholeKey;
    const wchar_t* parent;
    const wchar_t* key;
  } cases[] = {
      {L"SOFTWARE\\VUD2020", L"", true, L"", L"SOFTWARE\\VUD2020"},
      {L"SOFTWARE\\VUD2020", L"Ignored", true, L"", L"SOFTWARE\\VUD2020"},
      {L"SOFTWARE\\VUD2020", L"Sub", false, L"SOFTWARE\\VUD2020", L"Sub"},
      {L"qor", L"shell\\open", false, L"qor", L"shell\\open"},
  };
  for (const Case& c : cases) {
    const RegTreeTarget target = ChooseRegTreeTarget(c.keyPath, c.subKey, c.wholeKey);
    EXPECT_EQ(target.parentPath, c.parent) << testing::PrintToString(std::wstring(c.keyPath));
    EXPECT_EQ(target.keyName, c.key) << testing::PrintToString(std::wstring(c.keyPath));
  }
}

// The function found by name must be the one the test is linked to. DeleteRegTree also accepts a
// null pointer in its place, as the table of views below tries out.
TEST(RegistryViewTest, ExtendedDeletionIsFoundAtRunTime) { EXPECT_EQ(LookUpRegDeleteKeyEx(), &::RegDeleteKeyExW); }

class RegistryOpsTest : public testing::Test {
 protected:
  // Both views are listed for each key, because the tests write witnesses into the 32-bit branch
  // too.
  regtest::KeyGuard m_keys{{{kProductKey, kView64},
                            {kProductKey, kView32},
                            {kScratchKey, kView64},
                            {kScratchKey, kView32},
                            {kClassesKey, kView64},
                            {kClassesKey, kView32}}};
};

// An empty value name would be valid for Windows and mean the key's default value, so the refusal
// has to come from DoAddReg. Both views are checked because a key created before the refusal would
// stay behind.
TEST_F(RegistryOpsTest, AddRegRefusesAnEmptyStringAndTouchesNothing) {
  struct Case {
    const wchar_t* keyPath;
    const wchar_t* name;
    const wchar_t* data;
  } cases[] = {
      {L"SOFTWARE\\VUD2020", L"RPAPath", L""},
      {L"SOFTWARE\\VUD2020", L"", L"C:\\QOR"},
      {L"", L"RPAPath", L"C:\\QOR"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(CRegistryOps::DoAddReg(c.keyPath, c.name, c.data)) << testing::PrintToString(std::wstring(c.name));
    EXPECT_FALSE(regtest::KeyExists(kProductKey, kView64));
    EXPECT_FALSE(regtest::KeyExists(kProductKey, kView32));
  }
}

TEST_F(RegistryOpsTest, AddRegWritesAStringWithItsZeroIntoTheNativeBranch) {
  // Neither VUD2020 nor Nested has to exist; the missing levels are created on the way.
  ASSERT_TRUE(CRegistryOps::DoAddReg(L"SOFTWARE\\VUD2020\\Nested", L"RPAPath", L"C:\\Program Files\\QOR"));
  const auto value = regtest::ReadRaw(L"SOFTWARE\\VUD2020\\Nested", kView64, L"RPAPath");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(value->bytes, StringBytes(L"C:\\Program Files\\QOR"));
  // The redirected 32-bit branch stays empty.
  EXPECT_FALSE(regtest::KeyExists(kProductKey, kView32));

  // The second text is shorter, so comparing all bytes shows that nothing of the longer one
  // remains behind it.
  ASSERT_TRUE(CRegistryOps::DoAddReg(L"SOFTWARE\\VUD2020\\Nested", L"RPAPath", L"D:\\Q"));
  EXPECT_EQ(regtest::ReadRaw(L"SOFTWARE\\VUD2020\\Nested", kView64, L"RPAPath")->bytes, StringBytes(L"D:\\Q"));
}

TEST_F(RegistryOpsTest, DelRegKeyRemovesTheWholeTreeOnceAndOnlyInTheNativeBranch) {
  regtest::SetString(kProductKey, kView64, L"RPAVersion", L"2026.1.0");
  // The plain Windows call does not delete a key that has subkeys, so several levels and a sibling
  // test that the deletion works from the bottom up.
  regtest::SetString(L"SOFTWARE\\VUD2020\\A\\B\\C", kView64, L"x", L"1");
  regtest::SetString(L"SOFTWARE\\VUD2020\\D", kView64, L"y", L"2");
  // The same key in the other view is the witness that the deletion did not cross over.
  regtest::SetString(kProductKey, kView32, L"RPAVersion", L"2019.1.0");

  EXPECT_TRUE(CRegistryOps::DoDelRegKey(HKEY_LOCAL_MACHINE, kProductKey, L"", true));
  EXPECT_FALSE(regtest::KeyExists(kProductKey, kView64));
  EXPECT_TRUE(regtest::KeyExists(kProductKey, kView32));
  // Deleting a key that is no longer there is reported as a failure, not as already done.
  EXPECT_FALSE(CRegistryOps::DoDelRegKey(HKEY_LOCAL_MACHINE, kProductKey, L"", true));
}

TEST_F(RegistryOpsTest, DelRegKeyWithASubKeyRemovesOnlyThatSubKey) {
  regtest::SetString(kProductKey, kView64, L"RPAVersion", L"2026.1.0");
  regtest::SetString(L"SOFTWARE\\VUD2020\\Sub\\Deeper", kView64, L"x", L"1");
  regtest::SetString(L"SOFTWARE\\VUD2020\\Other", kView64, L"y", L"2");

  EXPECT_TRUE(CRegistryOps::DoDelRegKey(HKEY_LOCAL_MACHINE, kProductKey, L"Sub", false));
  EXPECT_FALSE(regtest::KeyExists(L"SOFTWARE\\VUD2020\\Sub", kView64));
  EXPECT_TRUE(regtest::KeyExists(L"SOFTWARE\\VUD2020\\Other", kView64));
  EXPECT_TRUE(regtest::ReadRaw(kProductKey, kView64, L"RPAVersion").has_value());
  EXPECT_FALSE(CRegistryOps::DoDelRegKey(HKEY_LOCAL_MACHINE, kProductKey, L"Sub", false));
  // Without a key path, the subkey name would be taken directly below the machine root, so the
  // call is refused.
  EXPECT_FALSE(CRegistryOps::DoDelRegKey(HKEY_LOCAL_MACHINE, L"", L"Other", false));
  EXPECT_TRUE(regtest::KeyExists(L"SOFTWARE\\VUD2020\\Other", kView64));
}

// Backslashes at either end do not count as levels: "\SOFTWARE\" is still one name and therefore
// top level. An empty path is treated the same way, and a second name makes the path acceptable.
TEST(RegistryRuleTest, TopLevelKeyPaths) {
  const struct {
    const wchar_t* path;
    bool topLevel;
  } cases[] = {
      {L"SOFTWARE", true},
      {L"SOFTWARE\\", true},
      {L"\\SOFTWARE\\", true},
      {L"", true},
      {L"\\", true},
      {L"SOFTWARE\\VUD2020", false},
      {L"SOFTWARE\\VUD2020\\", false},
      {L"SYSTEM\\CurrentControlSet", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsTopLevelKeyPath(c.path), c.topLevel) << testing::PrintToString(std::wstring(c.path));
}

TEST_F(RegistryOpsTest, DelRegKeyRefusesAKeyDirectlyBelowTheMachineRoot) {
  // A scratch key directly below HKEY_LOCAL_MACHINE: it would go if the refusal did not hold.
  const wchar_t kTopLevelKey[] = L"QorRegOpsTopLevel";
  regtest::SetString(kTopLevelKey, kView64, L"x", L"1");
  EXPECT_FALSE(CRegistryOps::DoDelRegKey(HKEY_LOCAL_MACHINE, kTopLevelKey, L"", true));
  // A trailing backslash must not make the path look one level deeper and slip past the refusal.
  EXPECT_FALSE(CRegistryOps::DoDelRegKey(HKEY_LOCAL_MACHINE, std::wstring(kTopLevelKey) + L"\\", L"", true));
  EXPECT_TRUE(regtest::KeyExists(kTopLevelKey, kView64));
  // The fixture's guard does not list this key, so the test removes it itself.
  regtest::RemoveKey(kTopLevelKey, kView64);
  // The class-root deletions of one name and the deletions of a subkey below a named key go on.
  regtest::SetString(kProductKey, kView64, L"RPAVersion", L"2026.1.0");
  regtest::SetString(L"SOFTWARE\\VUD2020\\Sub", kView64, L"x", L"1");
  EXPECT_TRUE(CRegistryOps::DoDelRegKey(HKEY_LOCAL_MACHINE, kProductKey, L"Sub", false));
}

TEST_F(RegistryOpsTest, DelRegKeyRemovesAClassesRootKey) {
  // The key is written through the machine hive and deleted through the class root, which shows
  // that both lead to the same place.
  regtest::SetString(L"SOFTWARE\\Classes\\QorRegOpsTest\\shell\\open\\command", kView64, L"",
                     L"\"C:\\QOR\\x.exe\" \"%1\"");
  // A single name is allowed here: the refusal of top-level keys applies to the machine root,
  // while class names stand directly below this one.
  EXPECT_TRUE(CRegistryOps::DoDelRegKey(HKEY_CLASSES_ROOT, L"QorRegOpsTest", L"", true));
  EXPECT_FALSE(regtest::KeyExists(kClassesKey, kView64));
  EXPECT_FALSE(CRegistryOps::DoDelRegKey(HKEY_CLASSES_ROOT, L"QorRegOpsTest", L"", true));
}

// The tree deletion in each explicit view, with the extended deletion and with its fallback.
TEST_F(RegistryOpsTest, TreeDeletionKeepsToTheViewItIsGiven) {
  struct Case {
    const char* name;
    REGSAM view;
    REGSAM otherView;
    RegDeleteKeyExFn deleteKeyEx;
  } cases[] = {
      {"64-bit, extended", kView64, kView32, &::RegDeleteKeyExW},
      {"32-bit, extended", kView32, kView64, &::RegDeleteKeyExW},
      {"64-bit, plain", kView64, kView32, nullptr},
  };
  for (const Case& c : cases) {
    regtest::SetString(L"SOFTWARE\\QorRegOpsTest\\Tree\\A\\B", c.view, L"x", L"1");
    regtest::SetString(L"SOFTWARE\\QorRegOpsTest\\Tree\\C", c.view, L"x", L"1");
    // The same path in the other view carries one value, which must still be there after both
    // deletions.
    regtest::SetString(L"SOFTWARE\\QorRegOpsTest\\Tree", c.otherView, L"kept", L"1");
    HKEY parent = nullptr;
    // The parent is opened in the view that is also passed on, so the handle and the deletion
    // refer to the same branch.
    ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kScratchKey, 0, KEY_ALL_ACCESS | c.view, &parent), ERROR_SUCCESS);
    EXPECT_EQ(DeleteRegTree(parent, L"Tree", c.view, c.deleteKeyEx), ERROR_SUCCESS) << c.name;
    // The second call finds nothing and must say so with this code; a general failure would not be
    // enough.
    EXPECT_EQ(DeleteRegTree(parent, L"Tree", c.view, c.deleteKeyEx), ERROR_FILE_NOT_FOUND) << c.name;
    ::RegCloseKey(parent);
    EXPECT_FALSE(regtest::KeyExists(L"SOFTWARE\\QorRegOpsTest\\Tree", c.view)) << c.name;
    EXPECT_TRUE(regtest::ReadRaw(L"SOFTWARE\\QorRegOpsTest\\Tree", c.otherView, L"kept").has_value()) << c.name;
    // The next row swaps the views, so a leftover of this one would count as its result.
    regtest::RemoveKey(kScratchKey, kView64);
    regtest::RemoveKey(kScratchKey, kView32);
  }
}

// The Run key is opened without a view flag: the branch of the program's own bitness, which for
// the shipped 32-bit program on 64-bit Windows is the 32-bit one (WOW6432Node).
constexpr REGSAM kOwnView = sizeof(void*) == 8 ? kView64 : kView32;
// With 8-byte pointers the program's own view is the 64-bit one and this is the 32-bit one; with
// 4-byte pointers it is the reverse.
constexpr REGSAM kOtherView = sizeof(void*) == 8 ? kView32 : kView64;

// Guards the single value in both views instead of the whole key, because the rest of the Run key
// belongs to other programs.
class AutoStartTest : public testing::Test {
 protected:
  regtest::ValueGuard m_value64{kRunKey, kView64, kAutoStartName};
  regtest::ValueGuard m_value32{kRunKey, kView32, kAutoStartName};
};

// Wine drops a write of identical data, so an untouched value is shown by bytes a rewrite would
// remove: the text, its zero, and a tail behind it that a string read does not see.
std::string WithTail(const std::wstring& text) {
  const std::vector<BYTE> bytes = StringBytes(text);
  // The length is given because the text contains zeros, at the first of which a plain conversion
  // would stop. The 10 bytes are "tail" and its zero in UTF-16.
  return std::string(bytes.begin(), bytes.end()) + std::string("t\0a\0i\0l\0\0\0", 10);
}

// A path already in quotation marks stays as it is. A single mark is no quoted path, so it is
// wrapped like any other text and becomes three.
TEST(AutoStartRuleTest, TheValueIsThePathInQuotationMarks) {
  const struct {
    const wchar_t* path;
    const wchar_t* value;
  } cases[] = {
      {L"C:\\Program Files (x86)\\QOR\\QORAssistStartPro.exe",
       L"\"C:\\Program Files (x86)\\QOR\\QORAssistStartPro.exe\""},
      {L"D:\\QOR\\QORAssistStartPro.exe", L"\"D:\\QOR\\QORAssistStartPro.exe\""},
      {L"\"D:\\QOR\\a b.exe\"", L"\"D:\\QOR\\a b.exe\""},
      {L"\"", L"\"\"\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AutoStartValueOf(c.path), c.value) << testing::PrintToString(std::wstring(c.path));
}

TEST_F(AutoStartTest, AddWritesTheQuotedProgramPathOnce) {
  const std::wstring program = L"C:\\Program Files (x86)\\QOR\\QORAssistStartPro.exe";
  const std::wstring quoted = L"\"" + program + L"\"";
  CRegistryOps::DoAddAutoStart(kAutoStartName, program);
  const auto value = regtest::ReadRaw(kRunKey, kOwnView, kAutoStartName);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(value->bytes, StringBytes(quoted));
  // The entry must not appear in the other branch as well, or the program would be listed twice.
  EXPECT_FALSE(regtest::ReadRaw(kRunKey, kOtherView, kAutoStartName).has_value());

  const std::string stored = WithTail(quoted);
  regtest::SetExactValue(kRunKey, kOwnView, kAutoStartName, REG_SZ, stored);
  CRegistryOps::DoAddAutoStart(kAutoStartName, program);
  const auto again = regtest::ReadRaw(kRunKey, kOwnView, kAutoStartName);
  ASSERT_TRUE(again.has_value());
  // The tail survived, so the second call recognised the equal value and did not write; a rewrite
  // would store the text and its zero only.
  EXPECT_EQ(std::string(again->bytes.begin(), again->bytes.end()), stored);
}

// The comparison is exact. A path that differs only in case is replaced, and so is a stored path
// of which the wanted one is merely the beginning, here without ".exe".
TEST_F(AutoStartTest, AddOverwritesADifferentValueIncludingTheUnquotedPath) {
  struct Case {
    const wchar_t* stored;
    const wchar_t* wanted;
  } cases[] = {
      {L"\"C:\\Old\\QORAssistStartPro.exe\"", L"C:\\New\\QORAssistStartPro.exe"},
      {L"\"c:\\qor\\qorassiststartpro.exe\"", L"C:\\QOR\\QORAssistStartPro.exe"},
      {L"\"C:\\QOR\\QORAssistStartPro.exe\"", L"C:\\QOR\\QORAssistStartPro"},
      // What earlier releases wrote: the same path without quotation marks.
      {L"C:\\Program Files (x86)\\QOR\\QORAssistStartPro.exe", L"C:\\Program Files (x86)\\QOR\\QORAssistStartPro.exe"},
  };
  for (const Case& c : cases) {
    // The stored value is set anew for every row, so no row depends on the result of the one
    // before.
    regtest::SetString(kRunKey, kOwnView, kAutoStartName, c.stored);
    CRegistryOps::DoAddAutoStart(kAutoStartName, c.wanted);
    const auto value = regtest::ReadRaw(kRunKey, kOwnView, kAutoStartName);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->bytes, StringBytes(L"\"" + std::wstring(c.wanted) + L"\""))
        << testing::PrintToString(std::wstring(c.wanted));
  }
}

TEST_F(AutoStartTest, AddRewritesAValueLongerThanItsCompareBuffer) {
  // 200 characters do not fit the 260-byte compare buffer, so the equal value is written again.
  const std::wstring quoted = L"\"C:\\" + std::wstring(190, L'q') + L"\\run.exe\"";
  // The quoted text has 203 characters, so with its zero it needs 408 bytes, well above the buffer
  // even without the tail.
  regtest::SetExactValue(kRunKey, kOwnView, kAutoStartName, REG_SZ, WithTail(quoted));
  // The quotation marks are cut off because DoAddAutoStart takes the bare path and adds them
  // itself.
  CRegistryOps::DoAddAutoStart(kAutoStartName, quoted.substr(1, quoted.size() - 2));
  // The tail is gone, which shows that the value was written again although its text was equal.
  EXPECT_EQ(regtest::ReadRaw(kRunKey, kOwnView, kAutoStartName)->bytes, StringBytes(quoted));
}

TEST_F(AutoStartTest, DelRemovesTheValueAndToleratesItsAbsence) {
  // The stored path has no quotation marks, yet the entry is removed: deletion goes by the value's
  // name and not by its content.
  regtest::SetString(kRunKey, kOwnView, kAutoStartName, L"C:\\QOR\\QORAssistStartPro.exe");
  CRegistryOps::DoDelAutoStart(kAutoStartName);
  EXPECT_FALSE(regtest::ReadRaw(kRunKey, kOwnView, kAutoStartName).has_value());
  // The second call meets no value and must simply leave things as they are.
  CRegistryOps::DoDelAutoStart(kAutoStartName);
  EXPECT_FALSE(regtest::ReadRaw(kRunKey, kOwnView, kAutoStartName).has_value());
}

}  // namespace
