// Tests of the single-attempt download and its size test.
#include "net/download.h"

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "test_http_server.h"
#include "util/string_utils.h"

namespace {

class DownloadFileTest : public TempFolderTest {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVER();
    TempFolderTest::SetUp();
  }
  bool Download(const std::string& path, const std::wstring& target) {
    return DownloadFile(Utf8ToWide(TestServerUrl() + path), target, nullptr, nullptr);
  }
};

TEST_F(DownloadFileTest, AcceptsOnlyFilesLargerThan2048Bytes) {
  EXPECT_FALSE(Download("/bytes/2048", Path(L"exact.bin")));
  EXPECT_EQ(ReadBytes(Path(L"exact.bin")).size(), 2048u);  // a rejected file stays
  EXPECT_TRUE(Download("/bytes/2049", Path(L"larger.bin")));
  EXPECT_FALSE(Download("/missing", Path(L"page.html")));
  EXPECT_FALSE(Download("/bytes/2049", L""));
}

TEST_F(DownloadFileTest, ATargetFolderFailsTheTransfer) {
  MakeFolder(Path(L"RPASetupData.rbz"));
  EXPECT_FALSE(Download("/bytes/4096", Path(L"RPASetupData.rbz")));
  EXPECT_TRUE(Exists(Path(L"RPASetupData.rbz")));
}

TEST_F(DownloadFileTest, ReplacesAnEarlierPartialFile) {
  WriteBytes(Path(L"task.task"), std::string(100, 'p'));
  EXPECT_TRUE(Download("/bytes/3000", Path(L"task.task")));
  EXPECT_EQ(ReadBytes(Path(L"task.task")), std::string(3000, 'x'));
}

}  // namespace
