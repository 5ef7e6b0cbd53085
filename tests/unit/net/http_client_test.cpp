// Tests of the HTTP client: header and percentage rules, and real transfers against the loopback peer.
#include "net/http_client.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "test_http_server.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"
#include "util/thread_stop.h"

namespace {

TEST(HostHeaderTest, IsTheAuthorityOfTheUrl) {
  const struct {
    const char* url;
    const char* host;
  } cases[] = {
      {"https://download.example/mini/RPA_Setup_Mini_Data_cn.task", "download.example"},
      {"https://localhost:8443", "localhost:8443"},
      {"http://127.0.0.1:8080/a/b", "127.0.0.1:8080"},
      {"https://log.example/", "log.example"},
      {"localhost/a", "localhost"},
  };
  for (const auto& c : cases) EXPECT_EQ(HostHeaderOf(c.url), c.host) << c.url;
}

TEST(TransferPercentTest, TruncatesAndPrefersTheDownload) {
  const struct {
    double downloadTotal, downloadNow, uploadTotal, uploadNow;
    int percent;
  } cases[] = {
      {1000, 999, 0, 0, 99}, {1000, 1000, 0, 0, 100},  {0, 500, 0, 0, 0}, {1, 1, 0, 0, 0},
      {0, 0, 200, 50, 25},   {400, 100, 200, 200, 25}, {0, 0, 1, 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TransferPercent(c.downloadTotal, c.downloadNow, c.uploadTotal, c.uploadNow), c.percent)
        << c.downloadNow << "/" << c.downloadTotal << " up " << c.uploadNow << "/" << c.uploadTotal;
  }
}

// The kept bytes are 600 of a file of 1000 whose answer carried the ETag "v1".
TEST(RangeAnswerTest, OnlyTheRestOfTheSameFileContinuesIt) {
  const struct {
    long status;
    const char* headers;  // of the final response, after its status line
    RangeAnswer answer;
  } cases[] = {
      {206, "Content-Range: bytes 600-999/1000\r\nETag: \"v1\"\r\n", RangeAnswer::kAppend},
      {206, "Content-Range: bytes 599-999/1000\r\nETag: \"v1\"\r\n", RangeAnswer::kRefused},
      {206, "Content-Range: bytes 0-999/1000\r\nETag: \"v1\"\r\n", RangeAnswer::kRefused},
      // Not to the end, or of a file of another length: not the rest of this file.
      {206, "Content-Range: bytes 600-799/1000\r\nETag: \"v1\"\r\n", RangeAnswer::kRefused},
      {206, "Content-Range: bytes 600-1199/1200\r\nETag: \"v1\"\r\n", RangeAnswer::kRefused},
      {206, "Content-Range: bytes 600-999/*\r\nETag: \"v1\"\r\n", RangeAnswer::kRefused},
      // A server or cache that ignores If-Range sends the range of the file it has now.
      {206, "Content-Range: bytes 600-999/1000\r\nETag: \"v2\"\r\n", RangeAnswer::kRefused},
      {206, "Content-Range: bytes 600-999/1000\r\n", RangeAnswer::kRefused},
      {206, "Content-Range: bytes */1000\r\nETag: \"v1\"\r\n", RangeAnswer::kRefused},
      {206, "ETag: \"v1\"\r\n", RangeAnswer::kRefused},
      {206, "Content-Range: items 600-999/1000\r\nETag: \"v1\"\r\n", RangeAnswer::kRefused},
      {416, "Content-Range: bytes */1000\r\n", RangeAnswer::kRefused},
      // The server ignored the range, or the file changed since the validator.
      {200, "", RangeAnswer::kWhole},
      {200, "Content-Range: bytes 600-999/1000\r\nETag: \"v1\"\r\n", RangeAnswer::kWhole},
      // An error page is no file at all.
      {503, "", RangeAnswer::kError},
      {404, "ETag: \"v1\"\r\n", RangeAnswer::kError},
  };
  for (const auto& c : cases) {
    const std::string headers = FormatA("HTTP/1.1 %ld X\r\n%s\r\n", c.status, c.headers);
    EXPECT_EQ(RangeAnswerOf(c.status, headers, 600, "\"v1\"", 1000), c.answer) << headers;
  }
  // Without a validator or a length nothing shows that a 206 is of the same file.
  const std::string bare = "HTTP/1.1 206 X\r\nContent-Range: bytes 600-999/1000\r\n\r\n";
  EXPECT_EQ(RangeAnswerOf(206, bare, 600, "", 1000), RangeAnswer::kRefused);
  const std::string rest = "HTTP/1.1 206 X\r\nContent-Range: bytes 600-999/1000\r\nETag: \"v1\"\r\n\r\n";
  EXPECT_EQ(RangeAnswerOf(206, rest, 600, "\"v1\"", 0), RangeAnswer::kRefused);
}

TEST(RangeValidatorTest, AStrongETagElseADateWellBeforeTheAnswer) {
  const struct {
    const char* headers;
    const char* validator;
  } cases[] = {
      {"ETag: \"a\"\r\nLast-Modified: Mon, 02 Feb 2026 10:00:00 GMT\r\n", "\"a\""},
      {"ETag: W/\"a\"\r\nLast-Modified: Mon, 02 Feb 2026 10:00:00 GMT\r\nDate: Mon, 02 Feb 2026 10:01:00 GMT\r\n",
       "Mon, 02 Feb 2026 10:00:00 GMT"},
      {"Last-Modified: Mon, 02 Feb 2026 10:00:00 GMT\r\nDate: Tue, 03 Feb 2026 08:00:00 GMT\r\n",
       "Mon, 02 Feb 2026 10:00:00 GMT"},
      // A file changed again within the same second shows the same date: only a date a minute
      // older than the answer cannot have been changed since within its second.
      {"Last-Modified: Mon, 02 Feb 2026 10:00:00 GMT\r\nDate: Mon, 02 Feb 2026 10:00:59 GMT\r\n", ""},
      // Across the end of a month and of a year the dates are counted as days apart as they are.
      {"Last-Modified: Sat, 28 Feb 2026 23:59:30 GMT\r\nDate: Sun, 01 Mar 2026 00:00:00 GMT\r\n", ""},
      {"Last-Modified: Thu, 31 Dec 2026 23:59:00 GMT\r\nDate: Fri, 01 Jan 2027 00:00:01 GMT\r\n",
       "Thu, 31 Dec 2026 23:59:00 GMT"},
      {"Last-Modified: Mon, 02 Feb 2026 10:00:00 GMT\r\n", ""},
      {"Last-Modified: yesterday\r\nDate: Tue, 03 Feb 2026 08:00:00 GMT\r\n", ""},
      {"ETag: W/\"a\"\r\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RangeValidatorOf(std::string("HTTP/1.1 200 OK\r\n") + c.headers + "\r\n"), c.validator) << c.headers;
  }
}

TEST(LastResponseHeaderTest, ReadsTheFinalResponseOnly) {
  const std::string redirected =
      "HTTP/1.1 302 Found\r\nLocation: /b\r\nETag: \"redirect\"\r\n\r\n"
      "HTTP/1.1 200 OK\r\ncontent-range:  bytes 5-9/10 \r\nETag: \"final\"\r\n\r\n";
  EXPECT_EQ(LastResponseHeader(redirected, "ETag"), "\"final\"");
  EXPECT_EQ(LastResponseHeader(redirected, "Content-Range"), "bytes 5-9/10");
  EXPECT_EQ(LastResponseHeader(redirected, "Location"), "");
  EXPECT_EQ(LastResponseHeader("HTTP/1.1 200 OK\r\nETag: \"only\"\r\n\r\n", "ETag"), "\"only\"");
  // A name is matched whole.
  EXPECT_EQ(LastResponseHeader("HTTP/1.1 200 OK\r\nETagged: x\r\n\r\n", "ETag"), "");
  EXPECT_EQ(LastResponseStatus(redirected), 200);
  EXPECT_EQ(LastResponseStatus("HTTP/2 206\r\n"), 206);
  EXPECT_EQ(LastResponseStatus(""), 0);
  EXPECT_EQ(LastResponseStatus("HTTP/1.1 abc\r\n"), 0);
}

TEST(RedirectProtocolsTest, AnHttpsAddressStaysOnHttps) {
  const struct {
    const char* url;
    const char* protocols;
  } cases[] = {
      {"https://download.example/mini/a.task", "https"},
      {"HTTPS://download.example/a", "https"},
      {"http://log.example/collect", "http,https"},
      {"https:/broken", "http,https"},
      {"", "http,https"},
  };
  for (const auto& c : cases) EXPECT_STREQ(RedirectProtocolsFor(c.url), c.protocols) << c.url;
}

class HttpClientTest : public TempFolderTest {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVER();
    TempFolderTest::SetUp();
    m_url = TestServerUrl();
    // The peer outlives test programs: a run's requests are told apart by this mark.
    m_run = "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
  }
  std::string Target(const wchar_t* name) { return WideToUtf8(Path(name)); }
  std::string m_url;
  std::string m_run;
};

TEST_F(HttpClientTest, GetsIntoMemoryAndIntoAFile) {
  CHttpOperEx memory;
  ASSERT_TRUE(memory.GetHttp(m_url + "/bytes/5000?memory" + m_run, ""));
  EXPECT_EQ(memory.responseBody, std::string(5000, 'x'));
  EXPECT_NE(memory.responseHeaders.find("200 OK"), std::string::npos);

  WriteBytes(Path(L"target.bin"), "old content that must go");
  CHttpOperEx file;
  ASSERT_TRUE(file.GetHttp(m_url + "/bytes/3000?file" + m_run, Target(L"target.bin")));
  EXPECT_TRUE(file.responseBody.empty());
  EXPECT_EQ(ReadBytes(Path(L"target.bin")), std::string(3000, 'x'));

  const Json::Value requests = RequestsWith("?memory" + m_run);
  ASSERT_EQ(requests.size(), 1u);
  bool hostSeen = false;
  for (const Json::Value& header : requests[0]["headers"]) {
    if (header[0].asString() == "Host") hostSeen = header[1].asString() == HostHeaderOf(m_url);
  }
  EXPECT_TRUE(hostSeen);
}

TEST_F(HttpClientTest, ErrorStatusesAndRedirectsAreNoFailures) {
  CHttpOperEx missing;
  ASSERT_TRUE(missing.GetHttp(m_url + "/missing", Target(L"page.html")));
  EXPECT_EQ(ReadBytes(Path(L"page.html")), "<html><body>404 Not Found</body></html>");
  EXPECT_EQ(missing.responseStatus, 404);

  CHttpOperEx redirected;
  ASSERT_TRUE(redirected.GetHttp(m_url + "/redirect/2100", ""));
  EXPECT_EQ(redirected.responseBody.size(), 2100u);
  EXPECT_NE(redirected.responseHeaders.find("302"), std::string::npos);
  EXPECT_NE(redirected.responseHeaders.find("200 OK"), std::string::npos);
  EXPECT_EQ(redirected.responseStatus, 200);  // the final response's
}

TEST_F(HttpClientTest, ATargetThatCannotBeReplacedFailsBeforeAnyRequest) {
  WriteBytes(Path(L"locked.bin"), "in use");
  {
    ScopedKernelHandle lock(CreateFileW(Path(L"locked.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(lock.valid());
    CHttpOperEx client;
    EXPECT_FALSE(client.GetHttp(m_url + "/bytes/10?locked-target" + m_run, Target(L"locked.bin")));
  }
  MakeFolder(Path(L"folder"));
  CHttpOperEx client;
  EXPECT_FALSE(client.GetHttp(m_url + "/bytes/10?folder-target" + m_run, Target(L"folder")));
  EXPECT_EQ(RequestsWith("-target" + m_run).size(), 0u);
  EXPECT_EQ(ReadBytes(Path(L"locked.bin")), "in use");
}

TEST_F(HttpClientTest, TransferErrorsAreFailures) {
  CHttpOperEx refused;
  refused.connectTimeout = 5;
  EXPECT_FALSE(refused.GetHttp("http://127.0.0.1:1/nothing", ""));

  // Below 30 bytes per second for the connect time-out: aborted, the partial file stays.
  CHttpOperEx stalled;
  stalled.connectTimeout = 2;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(stalled.GetHttp(m_url + "/stall", Target(L"partial.bin")));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  EXPECT_EQ(ReadBytes(Path(L"partial.bin")), std::string(10, 'z'));
}

TEST_F(HttpClientTest, PostSendsTheBodyWithItsLength) {
  const std::string body = "{\"msg\":\"\xE5\xAE\x89\xE8\xA3\x85\"}\n";
  CHttpOperEx client;
  ASSERT_TRUE(client.PostHttp(m_url + "/events?post-body" + m_run, body.data(), static_cast<int32_t>(body.size())));
  EXPECT_EQ(client.responseBody, "{\"ok\":true}");
  CHttpOperEx empty;
  ASSERT_TRUE(empty.PostHttp(m_url + "/events?post-empty" + m_run, nullptr, 0));
  CHttpOperEx negative;
  EXPECT_FALSE(negative.PostHttp(m_url + "/events?post-negative" + m_run, "x", -1));

  const Json::Value posted = RequestsWith("?post-body" + m_run);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["method"].asString(), "POST");
  EXPECT_EQ(posted[0]["body"].asString(), body);
  // On the wire the extra headers keep the map order: Content-Length, then one Host.
  std::vector<std::string> listed;
  for (const auto& header : client.RequestHeaders()) listed.push_back(header.first);
  EXPECT_EQ(listed, (std::vector<std::string>{"Content-Length", "Host"}));
  std::vector<std::string> sent;
  int lengths = 0;
  for (const Json::Value& header : posted[0]["headers"]) {
    sent.push_back(header[0].asString());
    if (header[0].asString() == "Content-Length") {
      ++lengths;
      EXPECT_EQ(header[1].asString(), std::to_string(body.size()));
    }
    if (header[0].asString() == "Host") {
      EXPECT_EQ(header[1].asString(), HostHeaderOf(m_url));
    }
  }
  const auto length = std::find(sent.begin(), sent.end(), "Content-Length");
  const auto host = std::find(sent.begin(), sent.end(), "Host");
  EXPECT_LT(length, host);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "Host"), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "User-Agent"), 0);
  EXPECT_EQ(lengths, 1);

  const Json::Value emptyPost = RequestsWith("?post-empty" + m_run);
  ASSERT_EQ(emptyPost.size(), 1u);
  for (const Json::Value& header : emptyPost[0]["headers"]) {
    if (header[0].asString() == "Content-Length") {
      EXPECT_EQ(header[1].asString(), "0");
    }
  }
  EXPECT_EQ(RequestsWith("?post-negative" + m_run).size(), 0u);
}

// A worker asked to stop leaves its transfer at once, whatever the transfer waits for: libcurl's
// own progress calls come only about once a second then, too late for an installer that quits.
TEST_F(HttpClientTest, AStopRequestEndsAStalledTransferAtOnce) {
  const std::string silent = SilentServerUrl();
  REQUIRE_PEER(silent, "QOR_TEST_SILENT_PORT");
  const std::string silentTls = "https://" + HostHeaderOf(silent);
  const struct {
    const char* name;
    std::string url;
    std::string target;
  } cases[] = {
      {"stalled after its headers", m_url + "/stall?stop" + m_run, Target(L"stalled.bin")},
      {"no answer to the request", silent + "/RPASetupData.rbz", ""},
      {"no answer to the TLS handshake", silentTls + "/RPASetupData.rbz", ""},
  };
  // Fixed bounds with room for a loaded machine: the transfer wakes every 100 ms.
  constexpr auto kStopWithin = std::chrono::milliseconds(700);
  constexpr auto kRunBeforeStop = std::chrono::milliseconds(1500);
  for (const auto& c : cases) {
    std::atomic<bool> running{true};
    std::atomic<bool> done{false};
    bool result = true;
    std::thread worker([&] {
      SetThreadRunFlag(&running);
      CHttpOperEx client;
      result = client.GetHttp(c.url, c.target);
      SetThreadRunFlag(nullptr);
      done = true;
    });
    std::this_thread::sleep_for(kRunBeforeStop);
    EXPECT_FALSE(done) << c.name << ": the transfer ended before it was stopped";
    const auto stopped = std::chrono::steady_clock::now();
    running = false;
    worker.join();
    const auto took = std::chrono::steady_clock::now() - stopped;
    EXPECT_LT(took, kStopWithin) << c.name << ": "
                                 << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_FALSE(result) << c.name;
  }
}

struct ProgressLog {
  std::vector<int> reports;
};

void RecordProgress(int percent, void* userData) { static_cast<ProgressLog*>(userData)->reports.push_back(percent); }

int g_callsWithoutUserData = 0;
void CountCall(int, void*) { ++g_callsWithoutUserData; }

TEST_F(HttpClientTest, ProgressNeedsUserDataAndStaysAtZeroWithoutALength) {
  ProgressLog log;
  CHttpOperEx unknownLength;
  unknownLength.progressCallback = &RecordProgress;
  unknownLength.progressUserData = &log;
  ASSERT_TRUE(unknownLength.GetHttp(m_url + "/nolength/200000", Target(L"nolength.bin")));
  ASSERT_FALSE(log.reports.empty());
  EXPECT_EQ(log.reports.front(), 0);
  for (int percent : log.reports) EXPECT_EQ(percent, 0);

  CHttpOperEx withoutData;
  withoutData.progressCallback = &CountCall;
  ASSERT_TRUE(withoutData.GetHttp(m_url + "/bytes/100000", Target(L"counted.bin")));
  EXPECT_EQ(g_callsWithoutUserData, 0);
}

TEST(HttpsTest, OnlyACertificateForTheHostFromATrustedRootPasses) {
  const std::string good = TlsServerUrl("QOR_TEST_HTTPS_PORT");
  REQUIRE_PEER(good, "QOR_TEST_HTTPS_PORT");
  CHttpOperEx trusted;
  ASSERT_TRUE(trusted.GetHttp(good + "/tls-probe.bin", ""));
  EXPECT_EQ(trusted.responseBody, std::string(3000, 'r'));

  for (const char* refused : {"QOR_TEST_SELFSIGNED_PORT", "QOR_TEST_WRONGHOST_PORT", "QOR_TEST_UNTRUSTED_PORT"}) {
    CHttpOperEx client;
    EXPECT_FALSE(client.GetHttp(TlsServerUrl(refused) + "/bytes/10", "")) << refused;
    EXPECT_TRUE(client.responseBody.empty()) << refused;
  }
}

TEST(HttpsTest, RedirectsStayOnVerifiedTlsAndEnd) {
  const std::string tls = TlsServerUrl("QOR_TEST_TLSPEER_PORT");
  REQUIRE_PEER(tls, "QOR_TEST_TLSPEER_PORT");
  REQUIRE_TEST_SERVER();
  const std::string run = "?" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());

  CHttpOperEx sameScheme;
  ASSERT_TRUE(sameScheme.GetHttp(tls + "/redirect/2100", ""));
  EXPECT_EQ(sameScheme.responseBody, std::string(2100, 'x'));

  // The plain-text target exists and answers; only the rule stops the client from going there.
  CHttpOperEx toPlainText;
  EXPECT_FALSE(toPlainText.GetHttp(tls + "/tohttp/2200" + run, ""));
  EXPECT_TRUE(toPlainText.responseBody.empty());
  EXPECT_NE(toPlainText.responseHeaders.find("302"), std::string::npos);
  EXPECT_EQ(RequestsWith("/bytes/2200").size(), 0u);

  for (const std::string& base : {tls, TestServerUrl()}) {
    CHttpOperEx loop;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(loop.GetHttp(base + "/loop", "")) << base;
    // The bound: the first answer and ten redirects, then the client gives up.
    size_t answers = 0;
    for (size_t at = loop.responseHeaders.find(" 302 "); at != std::string::npos;
         at = loop.responseHeaders.find(" 302 ", at + 1)) {
      ++answers;
    }
    EXPECT_EQ(answers, 11u) << base;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << base;
  }
}

}  // namespace
