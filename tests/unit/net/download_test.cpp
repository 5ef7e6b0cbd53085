// Tests of the single-attempt download and its size test.
#include "net/download.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "net/sha256.h"
#include "program_runner.h"
#include "temp_folder.h"
#include "test_http_server.h"
#include "util/file_utils.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"
#include "util/system_info.h"
#include "util/thread_stop.h"

namespace {

// What another program of the machine gets when it opens path for access ("write" or "delete"):
// 0 when it may, else the system's error.
int OpenFromAnotherProgram(const std::wstring& path, const wchar_t* access) {
  return RunProgram(L"\"" + BesideTestProgram(L"file_probe.exe") + L"\" \"" + path + L"\" " + access);
}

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
    // The route to the peer's host is logged with the process's first request to it, whichever
    // that is: not a line of the download's.
    std::vector<std::string> lines;
    for (const std::string& line : log.Lines()) {
      if (line.rfind("NOTICE [Proxy] ", 0) != 0) lines.push_back(line);
    }
    EXPECT_EQ(lines, expected) << c.name;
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

// The copy a download into memory writes is not written through a name planted where it goes: a
// link, or a second name of another file. That file keeps its bytes, and the download fails.
TEST_F(DownloadFileTest, TheCopyIsNotWrittenThroughAPlantedName) {
  const std::wstring victim = Path(L"victim.ini");
  const std::wstring planted = Path(L"RPA_Setup_Mini_Data_en.task");
  const struct {
    const char* name;
    std::function<bool()> plant;
    std::string why;
  } cases[] = {
      {"a link", [&] { return MakeUnixLink(planted, victim); }, "the file is a reparse point (a link or junction)"},
      {"a second name", [&] { return CreateHardLinkW(planted.c_str(), victim.c_str(), nullptr) != FALSE; },
       "the file is a file with more than one link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(victim, "keep");
    ASSERT_TRUE(c.plant());
    std::string bytes = "left over";
    LogCapture log;
    EXPECT_FALSE(DownloadFileBytes(Utf8ToWide(TestServerUrl() + "/bytes/3000"), planted, bytes, nullptr, nullptr));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(ReadBytes(victim), "keep");
    EXPECT_TRUE(log.Has("ERROR DownloadFile error: " + c.why)) << log.Dump();
    if (!RemoveUnixLink(planted)) DeleteFileW(planted.c_str());
    ASSERT_FALSE(Exists(planted));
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

// A marker no earlier run of the test program used: the peers remember what they were asked.
std::string UniqueMarker(const char* name) {
  static int count = 0;
  return FormatA("%s-%lu-%lu-%d", name, GetCurrentProcessId(), GetTickCount(), ++count);
}

std::string Sha256Of(const std::string& bytes) {
  Sha256 digest;
  digest.Update(bytes.data(), bytes.size());
  return digest.HexDigest();
}

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The file the peer's /resume/ route serves: version 1 is what a changed file holds; the /faults/
// route serves version 0.
std::string ResumableContent(size_t size, int version) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i + 101 * version) % 251);
  return bytes;
}

std::string HeaderOf(const Json::Value& request, const std::string& name) {
  for (const Json::Value& header : request["headers"]) {
    if (_stricmp(header[0].asString().c_str(), name.c_str()) == 0) return header[1].asString();
  }
  return {};
}

void RecordPercent(int percent, void* percents) { static_cast<std::vector<int>*>(percents)->push_back(percent); }

// The bytes of the file the last attempt of download completed, read through the handle that holds
// it (which then goes); "" when it holds none.
std::string HeldBytes(PackageDownload& download) {
  const ScopedKernelHandle held = download.TakeHeldFile();
  if (!held) return {};
  std::string bytes;
  char block[65536];
  DWORD read = 0;
  if (SetFilePointer(held.get(), 0, nullptr, FILE_BEGIN) != 0) return {};
  while (ReadFile(held.get(), block, sizeof block, &read, nullptr) && read > 0) bytes.append(block, read);
  return bytes;
}

class PackageDownloadTest : public TempFolderTest {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVER();
    REQUIRE_PEER(TlsServerUrl("QOR_TEST_HTTPS_PORT"), "QOR_TEST_HTTPS_PORT");
    TempFolderTest::SetUp();
  }
  void TearDown() override {
    for (const std::wstring& file : m_served) DeleteFileW(file.c_str());
    TempFolderTest::TearDown();
  }
  // Serves bytes from the release server's slow location (200 KB a second), so an attempt lasts
  // long enough to report its progress; returns the file's path there.
  std::string ServeSlowly(const std::string& name, const std::string& bytes) {
    m_served.push_back(ReleaseServerFolder() + L"release\\" + Utf8ToWide(name));
    WriteBytes(m_served.back(), bytes);
    return "/slow/" + name;
  }
  // The TLS peer's address that hands out the release server's file cut at cut percent the
  // first time and sends every later request on to the release server.
  static std::string RelayCut(int cut, const std::string& releasePath, const std::string& marker) {
    return TlsServerUrl("QOR_TEST_TLSPEER_PORT") + FormatA("/relaycut/%d?to=", cut) +
           TlsServerUrl("QOR_TEST_HTTPS_PORT") + releasePath + "?" + marker;
  }
  // The release server's requests of the client (not of the relay) for the marker.
  static std::vector<ReleaseServerRequest> ClientRequests(const std::string& marker) {
    std::vector<ReleaseServerRequest> requests;
    for (const ReleaseServerRequest& request : ReleaseServerRequests(marker)) {
      if (request.request.find("relay") == std::string::npos) requests.push_back(request);
    }
    return requests;
  }
  std::vector<std::wstring> m_served;
};

// The release server continues a package cut at 60 %: the second attempt fetches only the rest,
// the whole file's digest matches, and the percentage goes on from where the bytes are.
TEST_F(PackageDownloadTest, ACutPackageIsContinuedFromTheReleaseServer) {
  REQUIRE_PEER(TlsServerUrl("QOR_TEST_TLSPEER_PORT"), "QOR_TEST_TLSPEER_PORT");
  const std::string marker = UniqueMarker("cut");
  const std::string package = ResumableContent(1000 * 1000, 0);
  const std::string path = ServeSlowly(marker + ".rbz", package);
  const std::wstring target = Path(L"RPASetupData.rbz");
  PackageDownload download(Utf8ToWide(RelayCut(60, path, marker)), target, Sha256Of(package));

  LogCapture log;
  EXPECT_FALSE(download.Attempt(nullptr, nullptr));
  const long long kept = static_cast<long long>(package.size()) * 60 / 100;
  EXPECT_EQ(ReadBytes(target).size(), static_cast<size_t>(kept));
  EXPECT_TRUE(log.Has(FormatA("NOTICE DownloadFile keeps the %lld bytes of %s for the next attempt.", kept,
                              WideToUtf8(target).c_str())))
      << log.Dump();

  std::vector<int> percents;
  ASSERT_TRUE(download.Attempt(&RecordPercent, &percents)) << log.Dump();
  EXPECT_EQ(download.LastResumedFrom(), kept);
  EXPECT_TRUE(HeldBytes(download) == package);
  const std::vector<ReleaseServerRequest> served = ClientRequests(marker);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].status, 206);
  EXPECT_EQ(served[0].sent, static_cast<long long>(package.size()) - kept);
  // Before the answer's headers the share is 0 (which the window's bar ignores); from then on it
  // counts the kept bytes too.
  ASSERT_FALSE(percents.empty());
  for (size_t i = 0; i < percents.size(); ++i) {
    if (percents[i] != 0) {
      EXPECT_GE(percents[i], 60) << i;
    }
  }
  EXPECT_GE(*std::max_element(percents.begin(), percents.end()), 60);
}

// The package changed on the release server between the attempts: the range's guard fails, the
// server sends the new file whole, and the digest is of the new file alone.
TEST_F(PackageDownloadTest, APackageChangedBetweenAttemptsIsFetchedWhole) {
  REQUIRE_PEER(TlsServerUrl("QOR_TEST_TLSPEER_PORT"), "QOR_TEST_TLSPEER_PORT");
  const std::string marker = UniqueMarker("changed");
  const std::string path = ServeSlowly(marker + ".rbz", ResumableContent(300 * 1000, 0));
  const std::string changed = ResumableContent(320 * 1000, 1);
  const std::wstring target = Path(L"RPASetupData.rbz");
  PackageDownload download(Utf8ToWide(RelayCut(50, path, marker)), target, Sha256Of(changed));
  EXPECT_FALSE(download.Attempt(nullptr, nullptr));
  ServeSlowly(marker + ".rbz", changed);
  ASSERT_TRUE(download.Attempt(nullptr, nullptr));
  EXPECT_TRUE(HeldBytes(download) == changed);
  const std::vector<ReleaseServerRequest> served = ClientRequests(marker);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].status, 200);
  EXPECT_EQ(served[0].sent, static_cast<long long>(changed.size()));
}

// Every way a server can answer the request for the rest ends in the whole file, each fetched as
// it must be: the rest alone where the range holds, the whole file where it does not.
TEST_F(PackageDownloadTest, EveryAnswerToTheRestEndsInTheWholeFile) {
  constexpr size_t kSize = 200 * 1000;
  constexpr size_t kKept = kSize * 60 / 100;
  const struct {
    const char* mode;
    int version;                     // the content the file must hold at the end
    std::vector<bool> askedForRange;  // per request of the second attempt
    std::vector<long long> sent;      // body bytes the peer sent for each
    bool upperCaseDigest;
  } cases[] = {
      {"honour", 0, {true}, {kSize - kKept}, false},
      // Without an ETag the date guards the range; the digest is given in capitals.
      {"dated", 0, {true}, {kSize - kKept}, true},
      // A weak ETag may not guard a range: the second attempt asks for the whole file.
      {"weak", 0, {false}, {kSize}, false},
      {"ignore", 0, {true}, {kSize}, false},
      {"change", 1, {true}, {kSize}, false},
      // A range that does not start where the file ends, and a refused one: the same attempt asks
      // again for the whole file.
      {"shift", 0, {true, false}, {kSize - kKept + 1, kSize}, false},
      {"refuse", 0, {true, false}, {0, kSize}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string key = UniqueMarker(c.mode);
    const std::string expected = ResumableContent(kSize, c.version);
    const std::string digest = Sha256Of(expected);
    const std::wstring target = Path(Utf8ToWide(c.mode) + L".rbz");
    PackageDownload download(Utf8ToWide(TestServerUrl() + FormatA("/resume/%s/%zu/60/", c.mode, kSize) + key),
                             target, c.upperCaseDigest ? UpperCase(digest) : digest);
    EXPECT_FALSE(download.Attempt(nullptr, nullptr));
    const size_t first = RequestsWith(key).size();
    EXPECT_TRUE(download.Attempt(nullptr, nullptr));
    EXPECT_TRUE(HeldBytes(download) == expected);
    const Json::Value requests = RequestsWith(key);
    ASSERT_EQ(requests.size() - first, c.askedForRange.size());
    for (size_t i = 0; i < c.askedForRange.size(); ++i) {
      const Json::Value& request = requests[static_cast<Json::ArrayIndex>(first + i)];
      EXPECT_EQ(HeaderOf(request, "Range"), c.askedForRange[i] ? FormatA("bytes=%zu-", kKept) : "") << i;
      EXPECT_EQ(!HeaderOf(request, "If-Range").empty(), c.askedForRange[i]) << i;
      EXPECT_EQ(request["sent"].asInt64(), c.sent[i]) << i;
    }
  }
}

// A package whose bytes do not match the task file's digest is removed, and the next attempt
// starts anew instead of continuing it.
TEST_F(PackageDownloadTest, AWrongDigestRemovesThePackageAndTheNextAttemptStartsAnew) {
  const std::string key = UniqueMarker("wrong");
  const std::wstring target = Path(L"RPASetupData.rbz");
  PackageDownload download(Utf8ToWide(TestServerUrl() + "/resume/honour/200000/60/" + key), target,
                           Sha256Of(ResumableContent(200000, 1)));
  EXPECT_FALSE(download.Attempt(nullptr, nullptr));
  LogCapture log;
  EXPECT_FALSE(download.Attempt(nullptr, nullptr));
  EXPECT_FALSE(Exists(target));
  EXPECT_TRUE(log.Has("ERROR DownloadFile " + WideToUtf8(target) + " is damaged: its SHA-256 is " +
                      Sha256Of(ResumableContent(200000, 0)) + ", the task file names " +
                      Sha256Of(ResumableContent(200000, 1)) + "."))
      << log.Dump();
  EXPECT_FALSE(download.Attempt(nullptr, nullptr));
  const Json::Value requests = RequestsWith(key);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(HeaderOf(requests[2], "Range"), "");
}

// A complete package is held as the install holds it until it is unpacked: another program of the
// machine may read it but neither write, rename nor delete it; once it is let go, it may.
TEST_F(PackageDownloadTest, ACompletePackageIsHeldAgainstOtherPrograms) {
  const std::string bytes(3000, 'x');
  const std::wstring target = Path(L"RPASetupData.rbz");
  PackageDownload download(Utf8ToWide(TestServerUrl() + "/bytes/3000"), target, Sha256Of(bytes));
  ASSERT_TRUE(download.Attempt(nullptr, nullptr));
  ScopedKernelHandle held = download.TakeHeldFile();
  ASSERT_TRUE(held);
  EXPECT_EQ(OpenFromAnotherProgram(target, L"write"), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(OpenFromAnotherProgram(target, L"delete"), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(DeleteFileW(target.c_str()));
  held.reset();
  EXPECT_EQ(OpenFromAnotherProgram(target, L"write"), 0);
  EXPECT_EQ(OpenFromAnotherProgram(target, L"delete"), 0);
  EXPECT_EQ(ReadBytes(target), bytes);
}

// Bytes that no validator can guard are not kept; what is kept goes when the download is given up.
TEST_F(PackageDownloadTest, KeptBytesNeedAValidatorAndGoWhenTheDownloadIsGivenUp) {
  const std::wstring target = Path(L"RPASetupData.rbz");
  PackageDownload unguarded(Utf8ToWide(TestServerUrl() + "/short/10000"), target);
  EXPECT_FALSE(unguarded.Attempt(nullptr, nullptr));
  EXPECT_FALSE(Exists(target));

  PackageDownload guarded(Utf8ToWide(TestServerUrl() + "/resume/honour/10000/50/" + UniqueMarker("given-up")),
                          target);
  EXPECT_FALSE(guarded.Attempt(nullptr, nullptr));
  EXPECT_EQ(ReadBytes(target).size(), 5000u);
  guarded.Abandon();
  EXPECT_FALSE(Exists(target));
}

// A continued download holds one release, however the server splices two: an answer with the new
// release's headers cut off before its first body byte, a server or cache that ignores If-Range, a
// date that two releases within one second share (of other lengths), a date too close to its
// answer to tell two such releases apart (of one length). No digest is given: the bytes alone
// must be the new release's.
TEST_F(PackageDownloadTest, AContinuedDownloadHoldsOneRelease) {
  constexpr size_t kSize = 200 * 1000;
  const struct {
    const char* mode;
    size_t size;   // of the new release
    int attempts;  // until it is complete
  } cases[] = {
      {"recut", kSize, 3},
      {"splice", kSize, 2},
      {"samedate", kSize + 1000, 2},
      {"fresh", kSize, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::wstring target = Path(Utf8ToWide(c.mode) + L".rbz");
    PackageDownload download(
        Utf8ToWide(TestServerUrl() + FormatA("/resume/%s/%zu/60/", c.mode, kSize) + UniqueMarker(c.mode)), target);
    LogCapture log;
    for (int attempt = 1; attempt < c.attempts; ++attempt) EXPECT_FALSE(download.Attempt(nullptr, nullptr)) << attempt;
    ASSERT_TRUE(download.Attempt(nullptr, nullptr)) << log.Dump();
    EXPECT_TRUE(HeldBytes(download) == ResumableContent(c.size, 1));
  }
}

// The connection drops at 60 %, then attempts meet no answer at all or an error page, then the
// server answers: the kept bytes stay as they were through every failed attempt, and the last one
// fetches only the rest. After no answer the next attempt waits (1 s, then 4 s); after an answer it
// follows at once.
TEST_F(PackageDownloadTest, KeptBytesOutlastAttemptsWithoutAnswerAndErrorPages) {
  constexpr size_t kSize = 1000 * 1000;
  constexpr size_t kKept = kSize * 60 / 100;
  const std::string content = ResumableContent(kSize, 0);
  const struct {
    const char* plan;
    std::vector<DWORD> waits;  // before the attempts after the first, 0 for none
  } cases[] = {
      {"cnnh", {0, 1000, 4000}},
      {"ceh", {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan);
    const std::string key = UniqueMarker(c.plan);
    const std::wstring target = Path(Utf8ToWide(c.plan) + L".rbz");
    PackageDownload download(Utf8ToWide(TestServerUrl() + FormatA("/faults/%s/%zu/", c.plan, kSize) + key), target,
                             Sha256Of(content));
    EXPECT_FALSE(download.Attempt(nullptr, nullptr));
    for (size_t i = 0; i < c.waits.size(); ++i) {
      SCOPED_TRACE(i + 2);
      EXPECT_TRUE(ReadBytes(target) == content.substr(0, kKept));
      LogCapture log;
      const auto started = std::chrono::steady_clock::now();
      const bool done = download.Attempt(nullptr, nullptr);
      const auto took = std::chrono::steady_clock::now() - started;
      EXPECT_EQ(done, i + 1 == c.waits.size()) << log.Dump();
      const std::string waitLine =
          FormatA("NOTICE DownloadFile waits %lu ms before the next attempt: the last one got no answer.", c.waits[i]);
      EXPECT_EQ(log.Has(waitLine), c.waits[i] != 0) << log.Dump();
      EXPECT_GE(took, std::chrono::milliseconds(c.waits[i]));
      if (c.waits[i] == 0) {
        EXPECT_LT(took, std::chrono::milliseconds(900));
      }
    }
    EXPECT_TRUE(HeldBytes(download) == content);
    const Json::Value requests = RequestsWith(key);
    ASSERT_EQ(requests.size(), c.waits.size() + 1);
    const Json::Value& last = requests[requests.size() - 1];
    EXPECT_EQ(HeaderOf(last, "Range"), FormatA("bytes=%zu-", kKept));
    EXPECT_EQ(last["sent"].asInt64(), static_cast<long long>(kSize - kKept));
  }
}

// A download with several addresses: a failed attempt moves to the next address, where kept bytes
// are continued when their validator holds there; the address that served is logged.
TEST_F(PackageDownloadTest, AFailedAttemptMovesToTheNextAddress) {
  constexpr size_t kSize = 300 * 1000;
  constexpr size_t kKept = kSize * 60 / 100;
  const std::string content = ResumableContent(kSize, 0);
  // The good address of each case; the cut one shares its validator (the key is the ETag).
  const std::string keys[] = {UniqueMarker("mirror"), UniqueMarker("mirror")};
  const std::string goodPaths[] = {FormatA("/faults/h/%zu/", kSize) + keys[0], FormatA("/faults/h/%zu/", kSize) + keys[1]};
  const struct {
    const char* name;
    std::vector<std::string> urls;
    size_t attempts;
    std::string rangeAsked;  // of the request that completed the file
  } cases[] = {
      {"down, then damaged, then good",
       {"http://127.0.0.1:9/RPASetupData.rbz", TestServerUrl() + "/bytes/300000", TestServerUrl() + goodPaths[0]}, 3,
       ""},
      {"cut, then continued at the next",
       {TestServerUrl() + FormatA("/faults/c/%zu/", kSize) + keys[1], TestServerUrl() + goodPaths[1]}, 2,
       FormatA("bytes=%zu-", kKept)},
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    const auto& c = cases[n];
    const std::string& good = c.urls.back();
    SCOPED_TRACE(c.name);
    const std::wstring target = Path(Utf8ToWide(UniqueMarker("target")) + L".rbz");
    std::vector<std::wstring> urls;
    for (const std::string& url : c.urls) urls.push_back(Utf8ToWide(url));
    PackageDownload download(urls, target, Sha256Of(content));
    LogCapture log;
    for (size_t i = 0; i < c.attempts; ++i) {
      EXPECT_EQ(download.NextUrl(), urls[i]);
      EXPECT_EQ(download.Attempt(nullptr, nullptr), i + 1 == c.attempts) << log.Dump();
    }
    EXPECT_TRUE(HeldBytes(download) == content);
    EXPECT_TRUE(log.Has("NOTICE DownloadFile " + WideToUtf8(target) + " came from " + good + ".")) << log.Dump();
    const Json::Value requests = RequestsWith(goodPaths[n]);
    ASSERT_EQ(requests.size(), 1u);
    const Json::Value& last = requests[0];
    EXPECT_EQ(HeaderOf(last, "Range"), c.rangeAsked);
    EXPECT_EQ(last["sent"].asInt64(), static_cast<long long>(kSize - (c.rangeAsked.empty() ? 0 : kKept)));
  }
}

// A worker asked to stop while an attempt waits after one without an answer gives the attempt up
// at once, without a request.
TEST_F(PackageDownloadTest, AStopRequestEndsTheWaitAtOnce) {
  const std::string key = UniqueMarker("stop");
  PackageDownload download(Utf8ToWide(TestServerUrl() + "/faults/n/100000/" + key), Path(L"RPASetupData.rbz"));
  std::atomic<bool> running{true};
  std::atomic<bool> firstDone{false};
  std::chrono::steady_clock::duration waited{};
  bool second = true;
  std::thread worker([&] {
    SetThreadRunFlag(&running);
    download.Attempt(nullptr, nullptr);
    firstDone = true;
    const auto started = std::chrono::steady_clock::now();
    second = download.Attempt(nullptr, nullptr);
    waited = std::chrono::steady_clock::now() - started;
    SetThreadRunFlag(nullptr);
  });
  ASSERT_TRUE(WaitUntil([&] { return firstDone.load(); }, 30000));
  running = false;
  worker.join();
  EXPECT_FALSE(second);
  EXPECT_LT(waited, std::chrono::milliseconds(700));
  EXPECT_EQ(RequestsWith(key).size(), 1u);
}

// A download given up keeps its bytes in the kept folder, and a later download of the same address
// (a Retry, a new start of the installer) continues them into its own target, fetching only the
// rest. What cannot be continued is removed and the later download starts anew: bytes of another
// address, a state that is not one, a file or state that is not a regular file of one name.
TEST_F(PackageDownloadTest, KeptBytesOutlastTheDownloadThatLeftThem) {
  constexpr size_t kSize = 300 * 1000;
  constexpr size_t kKept = kSize * 60 / 100;
  const std::string content = ResumableContent(kSize, 0);
  const std::wstring kept = Path(L"kept");
  const std::wstring part = kept + L"\\RPASetupData.rbz.part";
  const std::wstring state = kept + L"\\RPASetupData.rbz.state";
  const std::wstring victim = Path(L"victim.bin");
  MakeFolder(kept);
  const struct {
    const char* name;
    bool sameAddress;
    std::function<void()> tamper;
    bool continued;
  } cases[] = {
      {"as it was left", true, [] {}, true},
      {"of another address", false, [] {}, false},
      {"a state that is no state", true, [&] { WriteBytes(state, "{\"url\":"); }, false},
      {"a state that is a folder", true,
       [&] {
         ASSERT_TRUE(DeleteFileW(state.c_str()));
         MakeFolder(state);
       },
       false},
      {"a file of two names", true,
       [&] {
         WriteBytes(victim, ReadBytes(part));
         ASSERT_TRUE(DeleteFileW(part.c_str()));
         ASSERT_TRUE(CreateHardLinkW(part.c_str(), victim.c_str(), nullptr));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = UniqueMarker("kept");
    const std::string path = FormatA("/faults/ch/%zu/", kSize) + key;
    const std::string url = TestServerUrl() + path;
    const std::wstring firstRun = Path(Utf8ToWide(key) + L"-1");
    const std::wstring laterRun = Path(Utf8ToWide(key) + L"-2");
    MakeFolder(firstRun);
    MakeFolder(laterRun);
    {
      PackageDownload download(Utf8ToWide(url), firstRun + L"\\RPASetupData.rbz", Sha256Of(content), kept);
      EXPECT_FALSE(download.Attempt(nullptr, nullptr));
      download.Abandon();
    }
    EXPECT_FALSE(Exists(firstRun + L"\\RPASetupData.rbz"));
    ASSERT_TRUE(ReadBytes(part) == content.substr(0, kKept));
    c.tamper();
    const std::string laterPath = c.sameAddress ? path : FormatA("/faults/h/%zu/", kSize) + key + "-b";
    LogCapture log;
    PackageDownload later(Utf8ToWide(TestServerUrl() + laterPath), laterRun + L"\\RPASetupData.rbz", Sha256Of(content),
                          kept);
    ASSERT_TRUE(later.Attempt(nullptr, nullptr)) << log.Dump();
    EXPECT_TRUE(HeldBytes(later) == content);
    EXPECT_EQ(later.LastResumedFrom(), c.continued ? static_cast<long long>(kKept) : 0);
    EXPECT_EQ(log.Has(FormatA("NOTICE DownloadFile continues the %zu bytes of %s kept by an earlier download.", kKept,
                              WideToUtf8(laterRun + L"\\RPASetupData.rbz").c_str())),
              c.continued)
        << log.Dump();
    const Json::Value requests = RequestsWith(laterPath);
    ASSERT_FALSE(requests.empty());
    const Json::Value& last = requests[requests.size() - 1];
    EXPECT_EQ(HeaderOf(last, "Range"), c.continued ? FormatA("bytes=%zu-", kKept) : "");
    EXPECT_EQ(last["sent"].asInt64(), static_cast<long long>(c.continued ? kSize - kKept : kSize));
    // Nothing stays in the kept folder, and nothing outside it is touched.
    EXPECT_FALSE(Exists(part));
    EXPECT_FALSE(Exists(state));
    if (Exists(victim)) {
      EXPECT_TRUE(ReadBytes(victim) == content.substr(0, kKept));
      DeleteFileW(victim.c_str());
    }
  }
}

}  // namespace
