// Tests of the INI configuration operations: values read back from the files, the language table.
#include "engine/ini_ops.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace {

std::wstring ReadValue(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
  wchar_t buffer[256] = {};
  GetPrivateProfileStringW(section, key, L"<none>", buffer, 256, file.c_str());
  return buffer;
}

class IniOpsTest : public TempFolderTest {};

// The whole LANGID decides, not its primary language: 1028, 2052, 3076, 4100 and 5124 all have 4
// in their low ten bits, yet they give ct, cn, ct, ct and en. Ids outside the table's special
// cases, 0 included, give en.
TEST(IniOpsRulesTest, UiLanguageCodes) {
  const struct {
    LANGID id;
    const wchar_t* code;
  } cases[] = {
      {1028, L"ct"}, {3076, L"ct"}, {4100, L"ct"}, {5124, L"en"}, {1041, L"jp"},
      {2052, L"cn"}, {1033, L"en"}, {1031, L"en"}, {0, L"en"},
  };
  for (const auto& c : cases) EXPECT_STREQ(UiLanguageCode(c.id), c.code) << "language " << c.id;
}

TEST_F(IniOpsTest, DoWriteConfigWritesIntoAnExistingFile) {
  const std::wstring ini = Path(L"RPAAssistService.ini");
  WriteBytes(ini, "[QORAssistRobot.exe]\r\nWatch=0\r\nPath=x\r\n");
  EXPECT_TRUE(CIniOps::DoWriteConfig(ini, L"QORAssistRobot.exe", L"Watch", L"1"));
  EXPECT_EQ(ReadValue(ini, L"QORAssistRobot.exe", L"Watch"), L"1");
  // The neighbouring key must survive the rewrite of Watch.
  EXPECT_EQ(ReadValue(ini, L"QORAssistRobot.exe", L"Path"), L"x");
}

TEST_F(IniOpsTest, MissingOrNotAbsoluteFilesAreNeverCreated) {
  const std::wstring ini = Path(L"RPAAssistService.ini");
  EXPECT_FALSE(CIniOps::DoWriteConfig(ini, L"QORAssistRobot.exe", L"Watch", L"1"));
  EXPECT_FALSE(CIniOps::DoDelConfigGroup(ini, L"QORAssistRobot.exe"));
  EXPECT_FALSE(CIniOps::DoWriteConfig(L"", L"s", L"k", L"v"));
  EXPECT_FALSE(Exists(ini));

  // A bare name would be a file in the Windows folder.
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(m_folder.c_str()));
  const std::wstring name = L"qor-fops-" + std::to_wstring(GetCurrentProcessId()) + L".ini";
  // The file does exist in the current directory, so the refusals below come from the name not
  // being absolute, not from a missing file.
  WriteBytes(Path(name), "[s]\r\n");
  EXPECT_FALSE(CIniOps::DoWriteConfig(name, L"s", L"k", L"v"));
  EXPECT_FALSE(CIniOps::DoDelConfigGroup(name, L"s"));
  // The current directory belongs to the whole process, and Windows does not remove a folder while
  // it is one, so it is put back before the temporary folder goes away.
  SetCurrentDirectoryW(previous);
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  EXPECT_FALSE(Exists(std::wstring(windows) + L"\\" + name));
}

TEST_F(IniOpsTest, DoDelConfigGroupRemovesTheWholeSection) {
  const std::wstring ini = Path(L"a.ini");
  WriteBytes(ini, "[Old]\r\na=1\r\nb=2\r\n[Keep]\r\nc=3\r\n");
  EXPECT_TRUE(CIniOps::DoDelConfigGroup(ini, L"Old"));
  EXPECT_EQ(ReadValue(ini, L"Old", L"a"), L"<none>");
  EXPECT_EQ(ReadValue(ini, L"Old", L"b"), L"<none>");
  EXPECT_EQ(ReadValue(ini, L"Keep", L"c"), L"3");
  // A section that is not there counts as deleted, as long as the file itself exists.
  EXPECT_TRUE(CIniOps::DoDelConfigGroup(ini, L"Missing"));
}

TEST_F(IniOpsTest, DoWriteUiLanguageRecordsTheDisplayLanguage) {
  const std::wstring ini = Path(L"RPAConfig.ini");
  CIniOps::DoWriteUiLanguage(ini);  // the file is created
  EXPECT_EQ(ReadValue(ini, L"Language", L"language"), UiLanguageCode(GetUserDefaultUILanguage()));
}

}  // namespace
