// Tests of the robot package copy: the folder rule and the unpacking of listed packages.
#include "engine/robot_packages.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "temp_folder.h"
#include "util/file_utils.h"
#include "util/string_utils.h"

namespace {

// Turns package ids into folder names and unpacks the zips named by a JSON list, checking the
// result by files on disk and by exact log lines. CopyRobot is given just the install folder, so
// the fixture puts the list and the archive beside the test program, where the operation looks for
// them, while the output goes below the temporary folder. Both files have fixed names shared by
// the tests of the fixture, so each test has to leave them deleted.
TEST(RobotFolderTest, AnRInFrontOfALeadingDigit) {
  const struct {
    const char* id;
    const char* folder;
  } cases[] = {{"1024", "R1024"}, {"9abc", "R9abc"}, {"abc1", "abc1"}, {"R1024", "R1024"}, {"", ""}, {"-1", "-1"}};
  // The first character alone decides: "9abc" becomes "R9abc", while "abc1", "-1" and the empty id
  // stay as they are, and "R1024" gets no second R.
  for (const auto& c : cases) EXPECT_EQ(RobotFolderName(c.id), c.folder) << c.id;
}

class CopyRobotTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    m_list = GetModuleFolderW() + L"RPAInsTask.json";
    m_package = GetModuleFolderW() + L"qor_robot_package.zip";
    // FALSE lets the copy replace an archive left by an earlier run.
    ASSERT_TRUE(CopyFileW((GetModuleFolderW() + L"archives\\tree.zip").c_str(), m_package.c_str(), FALSE));
  }
  void TearDown() override {
    // The list and the archive lie outside the temporary folder, so they are deleted here; a test
    // that never wrote the list just makes this call fail unnoticed.
    DeleteFileW(m_list.c_str());
    DeleteFileW(m_package.c_str());
    TempFolderTest::TearDown();
  }
  std::wstring Robot(const wchar_t* folder) { return Path(L"QOR\\Python\\Lib\\zorvlib\\") + folder; }
  std::wstring m_list;
  std::wstring m_package;
};

TEST_F(CopyRobotTest, UnpacksEveryListedPackage) {
  // Good entries stand first and last, so a bad one in between must be skipped without ending the
  // loop. The raw string keeps the doubled backslashes for JSON, which reads the fourth id as
  // "..\..\escape".
  WriteBytes(m_list, R"({"RPAPackge":[
      {"PackgeID":"1024","PackgeName":"qor_robot_package.zip"},
      "not an object",
      {"PackgeID":"mail","PackgeName":"missing.zip"},
      {"PackgeID":"..\\..\\escape","PackgeName":"qor_robot_package.zip"},
      {"PackgeID":"ocr","PackgeName":"qor_robot_package.zip"}]})");
  LogCapture log;
  ASSERT_TRUE(CRobotPackageOps::CopyRobot(Path(L"QOR")));
  EXPECT_EQ(ReadBytes(Robot(L"R1024\\Studio\\bin\\stored.dll")), "stored bytes");
  EXPECT_EQ(ReadBytes(Robot(L"ocr\\deep\\a\\b\\c\\d.txt")), "deep");
  EXPECT_FALSE(Exists(Robot(L"mail")));
  // Two steps up from QOR\Python\Lib\zorvlib is QOR\Python, which is where the escaping id would
  // have landed.
  EXPECT_FALSE(Exists(Path(L"QOR\\Python\\escape")));
  const std::string package = WideToUtf8(m_package);
  const std::string missing = WideToUtf8(GetModuleFolderW() + L"missing.zip");
  EXPECT_TRUE(log.Has("NOTICE Mini_Install::RPA-Path: " + package)) << log.Dump();
  EXPECT_TRUE(log.Has("NOTICE Mini_Install::CopyRobot install RPA-Path: " + package +
                      " ,Robot: " + WideToUtf8(Robot(L"R1024")) + ".result:1"))
      << log.Dump();
  EXPECT_TRUE(log.Has("NOTICE CopyRobot pkgfile not exsit," + missing + ".")) << log.Dump();
}

TEST_F(CopyRobotTest, AListWithoutPackagesDoesNothing) {
  const std::string list = WideToUtf8(m_list);
  const struct {
    const char* name;
    const char* content;
    std::string line;
  } cases[] = {
      {"missing", nullptr, "WARN CPubInst::CopyRobot:path " + list + " not exsit."},
      {"empty", "", "WARN CPubInst::CopyRobot:GetLocalFile file " + list + " size zero."},
      {"malformed", "{\"RPAPackge\":[", "WARN CPubInst::CopyRobot:GetLocalFile file " + list + " json parse failure."},
      {"an object, not a list", R"({"RPAPackge":{"PackgeID":"1"}})", "WARN CPubInst::CopyRobot json_Record is empty."},
      {"an empty list", R"({"RPAPackge":[]})", "WARN CPubInst::CopyRobot json_Record is empty."},
  };
  for (const auto& c : cases) {
    // Removes the list of the case before, so that "missing" really finds no file; a null content
    // writes none, while "" writes a file of size zero.
    DeleteFileW(m_list.c_str());
    if (c.content != nullptr) WriteBytes(m_list, c.content);
    LogCapture log;
    EXPECT_FALSE(CRobotPackageOps::CopyRobot(Path(L"QOR"))) << c.name;
    // Compares the whole log, so a second line would fail the case as well.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line}) << c.name;
  }
  EXPECT_FALSE(Exists(Path(L"QOR")));
}

}  // namespace
