// Tests of the disk list and the install size: the rules as tables, the machine's drives.
#include "engine/disk_space.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <json/value.h>

#include "log_capture.h"
#include "temp_folder.h"
#include "util/json_utils.h"
#include "util/string_utils.h"

namespace {

TEST(DiskListTest, CompactArrayWithMembersInByteOrder) {
  EXPECT_EQ(DiskListJson({{L"C:\\", 107374182400ull, 53687091200ull}}),
            "[{\"free_size\":\"53687091200\",\"name\":\"C:\\\\\",\"total_size\":\"107374182400\"}]\n");
  EXPECT_EQ(DiskListJson({{L"C:\\", 10, 5}, {L"D:\\", std::nullopt, std::nullopt}}),
            "[{\"free_size\":\"5\",\"name\":\"C:\\\\\",\"total_size\":\"10\"},{\"name\":\"D:\\\\\"}]\n");
  EXPECT_EQ(DiskListJson({}), "[]\n");
}

TEST(DiskListTest, OnlyFixedDrivesOfThisMachine) {
  const std::optional<Json::Value> list = TryParseJson(GetFixedDiskList());
  ASSERT_TRUE(list && list->isArray());
  std::string names;
  for (const Json::Value& drive : *list) {
    names += drive["name"].asString() + " ";
    const std::wstring root = Utf8ToWide(drive["name"].asString());
    EXPECT_EQ(GetDriveTypeW(root.c_str()), static_cast<UINT>(DRIVE_FIXED)) << drive["name"].asString();
    EXPECT_GT(ParseInt64(drive["total_size"].asCString()), 0) << drive["name"].asString();
    EXPECT_GE(ParseInt64(drive["total_size"].asCString()), ParseInt64(drive["free_size"].asCString()));
  }
  EXPECT_NE(names.find("C:\\ "), std::string::npos) << names;
  // The test prefix has a removable drive R: beside its fixed ones.
  if (GetDriveTypeW(L"R:\\") == DRIVE_REMOVABLE) {
    EXPECT_EQ(names.find("R:\\"), std::string::npos) << names;
  } else {
    ADD_FAILURE() << "the prefix has no removable drive R:, so leaving one out is not shown";
  }
}

TEST(MiniSizeTest, MebibytesOfTheTaskFileOrTwoGibibytes) {
  const struct {
    const char* name;
    std::string text;
    std::optional<uint64_t> bytes;
  } cases[] = {
      {"given", R"({"version":"2026.1.0","info":{"mini_size":"2799"}})", 2934964224ull},
      {"zero", R"({"info":{"mini_size":"0"}})", 0},
      {"empty text", R"({"info":{"mini_size":""}})", 0},
      {"not a number", R"({"info":{"mini_size":"big"}})", 0},
      {"negative", R"({"info":{"mini_size":"-5"}})", 0},
      {"a number, not a text", R"({"info":{"mini_size":2799}})", kDefaultInstallMiniSize},
      {"no info", R"({"version":"2026.1.0"})", kDefaultInstallMiniSize},
      {"info not an object", R"({"info":"2799"})", kDefaultInstallMiniSize},
      {"not JSON", "not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(MiniSizeOfTaskFile(c.text), c.bytes) << c.name;
}

class InstallMiniSizeTest : public TempFolderTest {};

TEST_F(InstallMiniSizeTest, ReadsTheDownloadedTaskFile) {
  WriteBytes(Path(L"good.task"), R"({"info":{"mini_size":"2799"}})");
  WriteBytes(Path(L"bad.task"), R"({"info":{"mini_size":"2799"})");
  WriteBytes(Path(L"empty.task"), "");
  const struct {
    const char* name;
    std::wstring path;
    uint64_t bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"good", Path(L"good.task"), 2934964224ull, {}},
      {"missing",
       Path(L"missing.task"),
       kDefaultInstallMiniSize,
       {"ERROR CPubInst::GetInstallMiniSize task path not exsit,path:" + WideToUtf8(Path(L"missing.task")),
        "ERROR CPubInst::GetInstallMiniSize CPubInst::GetInstallMiniSize File not exist"}},
      {"empty",
       Path(L"empty.task"),
       kDefaultInstallMiniSize,
       {"ERROR CPubInst::GetInstallMiniSize CPubInst::GetInstallMiniSize open file failure"}},
      {"malformed",
       Path(L"bad.task"),
       kDefaultInstallMiniSize,
       {"ERROR CPubInst::GetInstallMiniSize CPubInst::GetInstallMiniSize parse json failure"}},
  };
  for (const auto& c : cases) {
    LogCapture log;
    EXPECT_EQ(CDiskSpaceOps::GetInstallMiniSize(WideToUtf8(c.path)), c.bytes) << c.name;
    EXPECT_EQ(log.Lines(), c.lines) << c.name;
  }
}

// The bytes the check verified give the same sizes, whatever lies in the temporary folder now.
TEST(InstallMiniSizeOfTest, ReadsTheCheckedBytes) {
  EXPECT_EQ(CDiskSpaceOps::GetInstallMiniSizeOf(R"({"info":{"mini_size":"2799"}})"), 2934964224ull);
  for (const char* bad : {"", R"({"info":{"mini_size":"2799"})"}) {
    LogCapture log;
    EXPECT_EQ(CDiskSpaceOps::GetInstallMiniSizeOf(bad), kDefaultInstallMiniSize) << bad;
    EXPECT_EQ(
        log.Lines(),
        std::vector<std::string>{"ERROR CPubInst::GetInstallMiniSize CPubInst::GetInstallMiniSize parse json failure"})
        << bad;
  }
}

}  // namespace
