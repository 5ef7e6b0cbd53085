// Tests of the channel file, the package configuration and the default install folder.
#include "engine/package_config.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "telemetry/channel.h"
#include "temp_folder.h"
#include "util/file_utils.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"

namespace {

TEST(PackageConfigRulesTest, ChannelReportAndMergedConfiguration) {
  EXPECT_EQ(ChannelReportJson(true, "QD1024", "QD1024"),
            "{\"GetChannelNo\":\"QD1024\",\"ReadChannelNo\":\"QD1024\",\"bRet\":true}\n");
  EXPECT_EQ(ChannelReportJson(false, "DevStand", ""),
            "{\"GetChannelNo\":\"DevStand\",\"ReadChannelNo\":\"\",\"bRet\":false}\n");
  const struct {
    const char* name;
    std::string existing;
    std::string merged;
  } cases[] = {
      {"missing", "", "{\"appno\":\"A7\",\"channelno\":\"QD1\",\"doc_version\":\"1.0.0.0\"}\n"},
      {"invalid", "{\"appno\":", "{\"appno\":\"A7\",\"channelno\":\"QD1\",\"doc_version\":\"1.0.0.0\"}\n"},
      {"not an object", "[\"x\"]", "{\"appno\":\"A7\",\"channelno\":\"QD1\",\"doc_version\":\"1.0.0.0\"}\n"},
      {"others kept", "{\"appno\":\"old\",\"doc_version\":\"2.0\",\"theme\":{\"dark\":true}}",
       "{\"appno\":\"A7\",\"channelno\":\"QD1\",\"doc_version\":\"2.0\",\"theme\":{\"dark\":true}}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(MergedPackageConfig(c.existing, "QD1", "A7"), c.merged) << c.name;
  for (const wchar_t* root : {L"C:\\", L"D:\\", L"E:\\"}) {
    EXPECT_EQ(GetDefaultInstallPath(root), std::wstring(root) + L"Program Files (x86)\\QOR");
  }
}

// The names in a folder, for what a write leaves beside its file.
std::vector<std::wstring> NamesIn(const std::wstring& folder) {
  std::vector<FolderEntry> entries;
  ListFolderW(folder, entries);
  std::vector<std::wstring> names;
  for (const FolderEntry& entry : entries) names.push_back(entry.name);
  return names;
}

class PackageConfigTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    m_source = GetModuleFolderW() + L"promotion_package_config.json";
    DeleteFileW(m_source.c_str());
    m_target = Path(L"QOR\\Config\\promotion_package_config.json");
  }
  void TearDown() override {
    DeleteFileW(m_source.c_str());
    TempFolderTest::TearDown();
  }
  std::wstring m_source;
  std::wstring m_target;
};

TEST_F(PackageConfigTest, SourceProblemsLeaveTheTargetAlone) {
  const std::string source = WideToUtf8(m_source);
  const struct {
    const char* name;
    const char* content;  // null: no source file
    std::string line;
  } cases[] = {
      {"missing", nullptr, "WARN CPubInst::SetPackageConfig:path " + source + " not exsit."},
      {"empty", "", "WARN CPubInst::SetPackageConfig:GetLocalFile file " + source + " size zero."},
      {"malformed",
       "{\"appno\":", "WARN CPubInst::SetPackageConfig:GetLocalFile file " + source + " json parse failure."},
      {"not an object", "[1]", "WARN CPubInst::SetPackageConfig:GetLocalFile file " + source + " json parse failure."},
  };
  for (const auto& c : cases) {
    if (c.content != nullptr) WriteBytes(m_source, c.content);
    LogCapture log;
    EXPECT_FALSE(CPackageConfigOps::SetPackageConfig(Path(L"QOR"))) << c.name;
    // The channel lookup may write its NOTICE line; the failure is the only warning.
    std::vector<std::string> warnings;
    for (const std::string& line : log.Lines()) {
      if (line.rfind("NOTICE ", 0) != 0) warnings.push_back(line);
    }
    EXPECT_EQ(warnings, std::vector<std::string>{c.line}) << c.name;
    EXPECT_FALSE(Exists(m_target)) << c.name;
    DeleteFileW(m_source.c_str());
  }
}

TEST_F(PackageConfigTest, WritesTheConfigurationKeepingOtherMembers) {
  WriteBytes(m_source, "{\"appno\":\"APP-7\",\"ignored\":1}");
  const std::string channel = CChannelInfo::GetChannelNo();
  // No Config folder yet: it is created.
  ASSERT_TRUE(CPackageConfigOps::SetPackageConfig(Path(L"QOR")));
  EXPECT_EQ(ReadBytes(m_target),
            "{\"appno\":\"APP-7\",\"channelno\":\"" + channel + "\",\"doc_version\":\"1.0.0.0\"}\n");

  WriteBytes(m_target, "{\"channelno\":\"old\",\"skin\":\"blue\"}");
  ASSERT_TRUE(CPackageConfigOps::SetPackageConfig(Path(L"QOR")));
  EXPECT_EQ(ReadBytes(m_target), "{\"appno\":\"APP-7\",\"channelno\":\"" + channel + "\",\"skin\":\"blue\"}\n");

  WriteBytes(m_target, "not json");
  ASSERT_TRUE(CPackageConfigOps::SetPackageConfig(Path(L"QOR")));
  EXPECT_EQ(ReadBytes(m_target),
            "{\"appno\":\"APP-7\",\"channelno\":\"" + channel + "\",\"doc_version\":\"1.0.0.0\"}\n");
}

// A configuration that cannot be written whole keeps what it held, and no temporary file stays
// beside it: once held open by another program, once on a full disk (the test run's small drive).
TEST_F(PackageConfigTest, AFailedWriteLeavesTheConfigurationAsItWas) {
  const std::string kept = "{\"channelno\":\"old\",\"skin\":\"blue\"}";
  // An "appno" larger than the room the full disk leaves.
  WriteBytes(m_source, "{\"appno\":\"" + std::string(256 * 1024, 'A') + "\"}");

  MakeFolder(Path(L"QOR"));
  MakeFolder(Path(L"QOR\\Config"));
  WriteBytes(m_target, kept);
  {
    ScopedKernelHandle held(
        CreateFileW(m_target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_FALSE(CPackageConfigOps::SetPackageConfig(Path(L"QOR")));
  }
  EXPECT_EQ(ReadBytes(m_target), kept);
  EXPECT_EQ(NamesIn(Path(L"QOR\\Config")), std::vector<std::wstring>{L"promotion_package_config.json"});

  const char* drive = std::getenv("QOR_TEST_SMALL_DRIVE");
  if (drive == nullptr) {
    if (std::getenv("QOR_TEST_REQUIRE_PEERS") != nullptr) FAIL() << "no small drive: QOR_TEST_SMALL_DRIVE is not set";
    GTEST_SKIP() << "no small drive: QOR_TEST_SMALL_DRIVE is not set";
  }
  const std::wstring root = Utf8ToWide(drive) + L"\\";
  const std::wstring install = root + L"qor-package-config-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring target = install + L"\\Config\\promotion_package_config.json";
  const std::wstring ballast = install + L"-ballast.bin";
  MakeFolder(install);
  MakeFolder(install + L"\\Config");
  WriteBytes(target, kept);
  ULARGE_INTEGER free{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(root.c_str(), &free, nullptr, nullptr));
  // The drive filled up to a few pages.
  WriteBytes(ballast, std::string(static_cast<size_t>(free.QuadPart - 16 * 1024), 'b'));
  const bool written = CPackageConfigOps::SetPackageConfig(install);
  const std::string after = ReadBytes(target);
  const bool leftover = NamesIn(install + L"\\Config").size() != 1;
  DeleteFileW(ballast.c_str());
  RemoveTree(install);
  EXPECT_FALSE(written);
  EXPECT_EQ(after, kept);
  EXPECT_FALSE(leftover);
}

// The Config folder is one the machine's users may write: a name planted there beforehand (here a
// hard link to another file) is never written through.
TEST_F(PackageConfigTest, ANamePlantedBesideTheConfigurationIsNotWrittenThrough) {
  WriteBytes(m_source, "{\"appno\":\"APP-7\"}");
  MakeFolder(Path(L"QOR"));
  MakeFolder(Path(L"QOR\\Config"));
  WriteBytes(m_target, "{}");
  WriteBytes(Path(L"other.txt"), "kept");
  ASSERT_TRUE(CreateHardLinkW((m_target + L".tmp").c_str(), Path(L"other.txt").c_str(), nullptr));
  EXPECT_TRUE(CPackageConfigOps::SetPackageConfig(Path(L"QOR")));
  EXPECT_NE(ReadBytes(m_target).find("APP-7"), std::string::npos);
  EXPECT_EQ(ReadBytes(Path(L"other.txt")), "kept");
  EXPECT_EQ(NamesIn(Path(L"QOR\\Config")).size(), 2u);  // the configuration and the planted name
}

TEST_F(PackageConfigTest, SaveChannelNoWritesTheChannelFile) {
  EXPECT_EQ(SaveChannelNo(Path(L"QOR")), 1);
  EXPECT_EQ(ReadBytes(Path(L"QOR\\Config\\RPACodeInfo.ini")),
            "[User_INFO]\r\nchannel_no=" + CChannelInfo::GetChannelNo() + "\r\n");
}

}  // namespace
