// Tests of the single-attempt download and its size test.
#include "net/download.h"

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "temp_folder.h"
#include "test_http_server.h"
#include "util/string_utils.h"
#include "util/system_info.h"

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

TEST_F(DownloadFileTest, EachOutcomeWritesItsLines) {
  MakeFolder(Path(L"folder.rbz"));
  const std::string cut = WideToUtf8(Path(L"short.rbz"));
  const std::string folder = WideToUtf8(Path(L"folder.rbz"));
  const struct {
    const char* name;
    std::string path;
    std::wstring target;
    std::vector<std::string> last;
  } cases[] = {
      {"accepted", "/bytes/2049", Path(L"good.task"), {"NOTICE MiniDownload download file success."}},
      {"too small", "/bytes/2048", Path(L"small.task"), {"ERROR DownloadFile file size less then 2kb."}},
      // An error page is a failed attempt whatever its size; its status is logged.
      {"short error page",
       "/missing",
       Path(L"page.task"),
       {"ERROR DownloadFile download file " + WideToUtf8(Path(L"page.task")) + " failed.",
        "ERROR DownloadFile error: the server answered with HTTP status 404",
        "NOTICE DownloadFile removed the incomplete " + WideToUtf8(Path(L"page.task")) + "."}},
      {"error page of 5 KB",
       "/error/503/5000",
       Path(L"busy.rbz"),
       {"ERROR DownloadFile download file " + WideToUtf8(Path(L"busy.rbz")) + " failed.",
        "ERROR DownloadFile error: the server answered with HTTP status 503",
        "NOTICE DownloadFile removed the incomplete " + WideToUtf8(Path(L"busy.rbz")) + "."}},
      // The failures say why; a cut file is removed.
      {"cut off",
       "/short/10000",
       Path(L"short.rbz"),
       {"ERROR DownloadFile download file " + cut + " failed.",
        "ERROR DownloadFile error: transfer closed with 5000 bytes remaining to read",
        "NOTICE DownloadFile removed the incomplete " + cut + "."}},
      {"target is a folder",
       "/bytes/4096",
       Path(L"folder.rbz"),
       {"ERROR DownloadFile download file " + folder + " failed.",
        "ERROR DownloadFile error: " + SystemErrorText(ERROR_ACCESS_DENIED)}},
  };
  for (const auto& c : cases) {
    LogCapture log;
    Download(c.path, c.target);
    std::vector<std::string> expected = {"NOTICE DownloadFile req url " + TestServerUrl() + c.path + ".",
                                         "NOTICE DownloadFile download file: " + WideToUtf8(c.target) + "."};
    expected.insert(expected.end(), c.last.begin(), c.last.end());
    EXPECT_EQ(log.Lines(), expected) << c.name;
  }
}

// Into memory: the bytes that passed the tests are the caller's, and the file is written from them.
TEST_F(DownloadFileTest, IntoMemoryKeepsExactlyTheBytesThatPassed) {
  std::string bytes = "left over";
  ASSERT_TRUE(
      DownloadFileBytes(Utf8ToWide(TestServerUrl() + "/bytes/3000"), Path(L"kept.task"), bytes, nullptr, nullptr));
  EXPECT_EQ(bytes, std::string(3000, 'x'));
  EXPECT_EQ(ReadBytes(Path(L"kept.task")), bytes);
  const struct {
    const char* name;
    const char* path;
  } refused[] = {{"error page of 5 KB", "/error/404/5000"}, {"too small", "/bytes/2048"}, {"cut off", "/short/9000"}};
  for (const auto& c : refused) {
    bytes = "left over";
    EXPECT_FALSE(
        DownloadFileBytes(Utf8ToWide(TestServerUrl() + c.path), Path(L"refused.task"), bytes, nullptr, nullptr))
        << c.name;
    EXPECT_TRUE(bytes.empty()) << c.name;
    EXPECT_FALSE(Exists(Path(L"refused.task"))) << c.name;
  }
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

TEST_F(DownloadFileTest, ATruncatedBodyFailsAndLeavesNothing) {
  EXPECT_FALSE(Download("/short/10000", Path(L"short.bin")));
  EXPECT_FALSE(Exists(Path(L"short.bin")));
}

TEST_F(DownloadFileTest, SlowPeersEndAfterTheLowSpeedWindow) {
  // A peer that stalls, one that drips 10 bytes a second and one that never answers: each is
  // given up after 20 seconds below 30 bytes a second; none is cut earlier.
  struct Outcome {
    bool downloaded;
    std::chrono::seconds took;
  };
  auto attempt = [this](std::string url, std::wstring target) {
    const auto started = std::chrono::steady_clock::now();
    const bool downloaded = DownloadFile(Utf8ToWide(url), target, nullptr, nullptr);
    return Outcome{downloaded,
                   std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)};
  };
  ASSERT_FALSE(SilentServerUrl().empty());
  const struct {
    const char* name;
    std::string url;
  } peers[] = {
      {"stall", TestServerUrl() + "/stall"},
      {"drip", TestServerUrl() + "/drip"},
      {"silent", SilentServerUrl() + "/RPASetupData.rbz"},
  };
  std::vector<std::future<Outcome>> outcomes;
  for (const auto& peer : peers) {
    outcomes.push_back(std::async(std::launch::async, attempt, peer.url, Path(Utf8ToWide(peer.name) + L".bin")));
  }
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const Outcome outcome = outcomes[i].get();
    EXPECT_FALSE(outcome.downloaded) << peers[i].name;
    EXPECT_GE(outcome.took.count(), 18) << peers[i].name;
    EXPECT_LE(outcome.took.count(), 40) << peers[i].name;
  }
}

TEST_F(DownloadFileTest, AWrongCertificateNeverDownloads) {
  const std::string good = TlsServerUrl("QOR_TEST_HTTPS_PORT");
  REQUIRE_PEER(good, "QOR_TEST_HTTPS_PORT");
  EXPECT_TRUE(DownloadFile(Utf8ToWide(good + "/tls-probe.bin"), Path(L"good.bin"), nullptr, nullptr));
  EXPECT_EQ(ReadBytes(Path(L"good.bin")), std::string(3000, 'r'));
  for (const char* refused : {"QOR_TEST_SELFSIGNED_PORT", "QOR_TEST_WRONGHOST_PORT", "QOR_TEST_UNTRUSTED_PORT"}) {
    const std::wstring target = Path(Utf8ToWide(refused) + L".bin");
    EXPECT_FALSE(DownloadFile(Utf8ToWide(TlsServerUrl(refused) + "/bytes/4096"), target, nullptr, nullptr)) << refused;
    EXPECT_EQ(ReadBytes(target), "") << refused;
  }
}

}  // namespace
