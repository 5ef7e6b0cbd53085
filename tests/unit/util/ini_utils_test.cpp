// Tests of the INI helpers against real files through the system's profile functions.
#include "util/ini_utils.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace {

// Checks the INI readers and writers against files on disk. Before each test, SetUp runs the base
// class first and then lays down a sample file as raw bytes, so the reading tests do not depend on
// the writers. The writing tests use file names of their own and look at the result both through
// the readers and as bytes.
class IniTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    m_file = Path(L"RPAInstallConfig.ini");
    WriteBytes(m_file,
               "[InstallINFO]\r\n"
               "TaskUrl=https://release.example/qor.task\r\n"
               "Retries=3\r\n"
               "Negative=-7\r\n"
               "Long=" +
                   std::string(2000, 'x') +
                   "\r\n"
                   "[/]\r\n"
                   "odd=1\r\n");
  }
  std::wstring m_file;
};

// A missing key, section or file reads as empty text, so a caller cannot tell these apart from
// each other.
TEST_F(IniTest, ReadIniStringReadsValuesAndCutsLongOnes) {
  EXPECT_EQ(ReadIniString(m_file, L"InstallINFO", L"TaskUrl"), L"https://release.example/qor.task");
  // Of the 2000 stored characters 1023 come back, as many as 1024 characters hold beside a
  // terminator.
  EXPECT_EQ(ReadIniString(m_file, L"InstallINFO", L"Long"), std::wstring(1023, L'x'));
  EXPECT_EQ(ReadIniString(m_file, L"InstallINFO", L"Missing"), L"");
  EXPECT_EQ(ReadIniString(m_file, L"Missing", L"TaskUrl"), L"");
  EXPECT_EQ(ReadIniString(Path(L"missing.ini"), L"InstallINFO", L"TaskUrl"), L"");
}

// The path is split at the slashes: first piece section, second piece key, the rest ignored. The
// default stands in for a value that is not found; a path lacking a section or key gives empty
// text instead. Long values are cut at 259 characters here, not at 1023.
TEST_F(IniTest, ReadIniValueTakesSectionAndKeyFromThePath) {
  struct Case {
    const char* name;
    std::wstring path;
    std::wstring defaultValue;
    std::wstring expected;
  } cases[] = {
      {"section and key", L"InstallINFO/TaskUrl", L"fallback", L"https://release.example/qor.task"},
      {"further pieces ignored", L"InstallINFO/TaskUrl/extra", L"", L"https://release.example/qor.task"},
      {"missing key", L"InstallINFO/Missing", L"fallback", L"fallback"},
      {"missing section", L"Other/TaskUrl", L"fallback", L"fallback"},
      {"long value cut", L"InstallINFO/Long", L"", std::wstring(259, L'x')},
      {"no separator", L"InstallINFO", L"fallback", L""},
      {"trailing separator only", L"InstallINFO/", L"fallback", L""},
      {"empty", L"", L"fallback", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadIniValue(m_file, c.path, c.defaultValue), c.expected) << c.name;
  EXPECT_EQ(ReadIniValue(Path(L"missing.ini"), L"InstallINFO/TaskUrl", L"fallback"), L"fallback");
}

// With 42 as default, a result of 0 shows that the path was rejected rather than looked up:
// "Retries" alone gives 0 although a key of that name exists.
TEST_F(IniTest, ReadIniIntGivesTheDefaultForMissingValuesAndZeroForABadPath) {
  struct Case {
    const char* name;
    std::wstring path;
    int expected;
  } cases[] = {
      {"number", L"InstallINFO/Retries", 3},
      {"negative", L"InstallINFO/Negative", -7},
      {"missing key", L"InstallINFO/Missing", 42},
      {"no separator", L"Retries", 0},
      {"empty", L"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadIniInt(m_file, c.path, 42), c.expected) << c.name;
}

TEST_F(IniTest, WriteIniValueCreatesFileSectionAndKey) {
  const std::wstring file = Path(L"new.ini");
  WriteIniValue(file, L"Setting/Language", L"zh-CN");
  WriteIniValue(file, L"Setting/Channel", L"DevStand");
  // Writing the same key again must replace its line and leave Channel alone.
  WriteIniValue(file, L"Setting/Language", L"en-US");
  EXPECT_EQ(ReadIniString(file, L"Setting", L"Language"), L"en-US");
  EXPECT_EQ(ReadIniString(file, L"Setting", L"Channel"), L"DevStand");
  // The bytes show what a read could hide, such as an old zh-CN line left behind the new one.
  const std::string bytes = ReadBytes(file);
  EXPECT_NE(bytes.find("[Setting]"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("Language=en-US"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("zh-CN"), std::string::npos) << bytes;
}

// Neither path names both a section and a key, so not even an empty file may appear.
TEST_F(IniTest, WriteIniValueWithoutSectionAndKeyWritesNothing) {
  const std::wstring file = Path(L"untouched.ini");
  WriteIniValue(file, L"Language", L"en-US");
  WriteIniValue(file, L"", L"en-US");
  EXPECT_FALSE(Exists(file));
}

TEST_F(IniTest, WriteIniStringWritesOneValue) {
  ASSERT_TRUE(WriteIniString(L"User_INFO", L"channel_no", L"QD1024", Path(L"RPACodeInfo.ini")));
  EXPECT_EQ(ReadBytes(Path(L"RPACodeInfo.ini")), "[User_INFO]\r\nchannel_no=QD1024\r\n");
  // The missing folders are not created; the failure is reported as false.
  EXPECT_FALSE(WriteIniString(L"User_INFO", L"channel_no", L"x", Path(L"no\\such\\folder\\a.ini")));
}

}  // namespace
