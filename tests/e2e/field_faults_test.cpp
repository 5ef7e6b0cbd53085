// Faults an install meets on users' machines, each made for real: a full disk, a release server that
// crawls or stalls, a service that does not start, an old installation whose files are read-only or
// still in use, a log server that is down or never answers, and an installer killed halfway.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/language.h"
#include "install_harness.h"
#include "install_state.h"
#include "log_capture.h"
#include "program_config.h"
#include "program_harness.h"
#include "util/system_info.h"

namespace {

using namespace e2e;

constexpr long long kMiB = 1024 * 1024;

// The small drive the test command mounts in memory for this test ("S:"), or empty.
std::wstring SmallDrive() {
  const char* drive = std::getenv("QOR_TEST_SMALL_DRIVE");
  return drive == nullptr ? std::wstring() : Utf8ToWide(drive);
}

#define REQUIRE_SMALL_DRIVE()                                                           \
  do {                                                                                  \
    if (SmallDrive().empty()) {                                                         \
      if (PeersRequired()) FAIL() << "no small drive: QOR_TEST_SMALL_DRIVE is not set"; \
      GTEST_SKIP() << "no small drive: QOR_TEST_SMALL_DRIVE is not set";                \
    }                                                                                   \
  } while (false)

long long FreeBytes(const std::wstring& drive) {
  ULARGE_INTEGER free{};
  GetDiskFreeSpaceExW((drive + L"\\").c_str(), nullptr, nullptr, &free);
  return static_cast<long long>(free.QuadPart);
}

long long FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool AnyLineHas(const LogCapture& log, const std::string& text) { return log.HasLineContaining(text); }

size_t CountLinesStarting(const LogCapture& log, const std::string& start) {
  size_t count = 0;
  for (const std::string& line : log.Lines()) count += line.rfind(start, 0) == 0;
  return count;
}

// The release server's requests of the client for the marker, not those of the test peer's relay.
std::vector<ReleaseServerRequest> ClientRequests(const std::string& marker) {
  std::vector<ReleaseServerRequest> requests;
  for (const ReleaseServerRequest& request : ReleaseServerRequests(marker)) {
    if (request.request.find("relay") == std::string::npos) requests.push_back(request);
  }
  return requests;
}

class InstallFaultTest : public InstallWorkflowTest {};

// The install on a drive of its own with too little room: once the data package does not fit,
// once the package fits but the unpacked product does not.
TEST_F(InstallFaultTest, AFullDisk) {
  REQUIRE_SMALL_DRIVE();
  const std::wstring drive = SmallDrive();
  const std::wstring folder = drive + L"\\QOR";
  const std::wstring ballast = drive + L"\\ballast.bin";
  const std::wstring package = m_www + L"RPASetupData_x64.rbz";
  const long long packageSize = FileSize(package);
  const std::map<std::wstring, long> items = PackageItems(package);
  ASSERT_FALSE(items.empty());
  DeleteFileW(ballast.c_str());
  // The drive is the small one, not a folder of the big disk.
  ULARGE_INTEGER total{};
  ASSERT_TRUE(GetDiskFreeSpaceExW((drive + L"\\").c_str(), nullptr, &total, nullptr));
  ASSERT_LT(total.QuadPart, 64ull * kMiB);
  ASSERT_GT(FreeBytes(drive), packageSize + 3 * kMiB);
  // The package goes into the installer's folder below ProgramData: here on the small drive too.
  const std::wstring programData = drive + L"\\ProgramData";
  RemoveTree(programData);
  MakeFolder(programData);
  const ProgramDataMoved moved(programData);

  const struct {
    const char* name;
    long long room;
    int result;
    const char* failureText;
    std::string event;
  } cases[] = {
      {"the data package does not fit", packageSize / 2, INSTALL_RESULT_DOWNLOAD_FAILED,
       "RPAInstall_Label_cf_package_downloaddata_error", SetupError(7, "RPASetupData.rbz")},
      // Room for the package and the first two programs of the product.
      {"the unpacked product does not fit", packageSize + 2 * kMiB, INSTALL_RESULT_FAILED,
       "RPAInstall_Label_cf_package_unzipinstall_error",
       SetupError(9, "install task failure", "{\"index\":0,\"ret\":0}")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_CAN_INSTALL});
    Events();
    // Fill the drive up to the room the case leaves.
    WriteBytes(ballast, std::string(static_cast<size_t>(FreeBytes(drive) - c.room), 'b'));
    LogCapture log;
    const TaskRun install = Install(folder);
    EXPECT_EQ(install.Positions(NoticeKind::kInstallResult), std::vector<int>{c.result});
    EXPECT_EQ(m_failure, GetLanguageText(c.failureText));
    const std::vector<std::string> events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), c.event);
    // The log says why.
    EXPECT_TRUE(AnyLineHas(log, SystemErrorText(ERROR_DISK_FULL))) << log.Dump();
    // Nothing stays: no package, and the files unpacked so far and the folder made are removed.
    EXPECT_EQ(RunFoldersLeft(programData), std::vector<std::wstring>{});
    EXPECT_FALSE(Exists(folder));
    product::CleanMachine();
    RemoveTree(folder);
    DeleteFileW(ballast.c_str());
  }
  RemoveTree(programData);
}

// An upgrade of a release installed on the small drive, whose new files do not fit: the earlier
// release, moved into a backup on that drive (a rename, taking no room), is moved back whole and
// runs again.
TEST_F(InstallFaultTest, AFullDiskDuringTheUnpackingOfAnUpgrade) {
  REQUIRE_SMALL_DRIVE();
  const std::wstring drive = SmallDrive();
  const std::wstring folder = drive + L"\\QOR";
  const std::wstring ballast = drive + L"\\ballast.bin";
  DeleteFileW(ballast.c_str());
  RemoveTree(folder);
  m_install = folder;
  InstallRelease();
  WriteBytes(folder + L"\\AppManager\\earlier.txt", "earlier");
  const std::vector<std::string> before = InstallState(folder);
  WriteBytes(ballast, std::string(static_cast<size_t>(FreeBytes(drive) - 2 * kMiB), 'b'));
  ASSERT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_CAN_INSTALL});
  Events();
  LogCapture log;
  const TaskRun install = Install(folder);
  EXPECT_EQ(install.Positions(NoticeKind::kInstallResult), std::vector<int>{INSTALL_RESULT_FAILED});
  EXPECT_EQ(m_failure, GetLanguageText("RPAInstall_Label_cf_package_unzipinstall_error"));
  EXPECT_TRUE(AnyLineHas(log, SystemErrorText(ERROR_DISK_FULL))) << log.Dump();
  EXPECT_TRUE(log.HasLineStarting("NOTICE [InstallJournal] rolled back:")) << log.Dump();
  EXPECT_FALSE(log.HasLineStarting("ERROR [InstallJournal] could not undo")) << log.Dump();
  EXPECT_EQ(StateDifference(before, InstallState(folder)), "");
  for (const wchar_t* service : {L"QORWatchService", L"QORAssistService"}) {
    DWORD state = 0;
    EXPECT_TRUE(product::ServiceExists(service, &state)) << WideToUtf8(service);
    EXPECT_EQ(state, static_cast<DWORD>(SERVICE_RUNNING)) << WideToUtf8(service);
  }
  // The backup on the small drive is gone with the install.
  std::vector<FolderEntry> entries;
  ListFolderW(drive, entries);
  for (const FolderEntry& entry : entries) EXPECT_EQ(entry.name.find(L".backup"), std::wstring::npos);
  DeleteFileW(ballast.c_str());
  product::CleanMachine();
  RemoveTree(folder);
}

// Without a ProgramData folder the install has nowhere of its own to put the package: it fails as a
// download that cannot be written does, before any attempt, and writes nowhere else instead.
TEST_F(InstallFaultTest, NoProgramData) {
  ASSERT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_CAN_INSTALL});
  Events();
  const ProgramDataMoved moved(Path(L"missing"));
  LogCapture log;
  const TaskRun install = Install(m_install);
  EXPECT_EQ(install.Positions(NoticeKind::kInstallResult), std::vector<int>{INSTALL_RESULT_DOWNLOAD_FAILED});
  EXPECT_EQ(m_failure, GetLanguageText("RPAInstall_Label_cf_package_downloaddata_error"));
  const std::vector<std::string> events = Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), SetupError(7, "RPASetupData.rbz"));
  EXPECT_TRUE(log.Has("ERROR MiniWindowTask::DownloadSetupDateFile no folder of its own to download into"))
      << log.Dump();
  EXPECT_EQ(CountLinesStarting(log, "NOTICE MiniWindowTask::DownloadSetupDateFile downloadUrl:"), 0u);
  EXPECT_FALSE(Exists(Path(L"missing")));
  EXPECT_FALSE(Exists(m_install + L"\\..\\RPASetupData.rbz"));
}

// A release server that sends a few bytes a second, and one that stops after the headers: each
// attempt ends by the low-speed rule (below 30 bytes a second for 20 seconds), three attempts, then
// the download failure; the bar never moves back.
TEST_F(InstallFaultTest, ACrawlingOrStallingReleaseServer) {
  const std::string peer = TlsServerUrl("QOR_TEST_TLSPEER_PORT");
  REQUIRE_PEER(peer, "QOR_TEST_TLSPEER_PORT");
  const struct {
    const char* name;
    std::string taskUrl;
    std::string packageUrl;
    const char* operation;
    const char* failureText;
    std::string event;
  } cases[] = {
      {"the data package crawls", kTaskFile, peer + "/crawl", "DownloadSetupDateFile",
       "RPAInstall_Label_cf_package_downloaddata_error", SetupError(7, "RPASetupData.rbz")},
      {"the task file stalls", peer + "/stall", "RPASetupData_x64.rbz", "DownloadMiniTaskFile",
       "RPAInstall_Label_cf_package_downloadcfg_error", SetupError(7, kTaskFile)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PointAt(c.taskUrl, c.packageUrl);
    // The install fetches the task file itself when the check has not left one.
    if (c.taskUrl == kTaskFile) {
      ASSERT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_CAN_INSTALL});
      Events();
    }
    LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    const TaskRun install = Install(m_install);
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    EXPECT_EQ(install.Positions(NoticeKind::kInstallResult), std::vector<int>{INSTALL_RESULT_DOWNLOAD_FAILED});
    EXPECT_EQ(m_failure, GetLanguageText(c.failureText));
    const std::vector<std::string> events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), c.event);
    EXPECT_EQ(CountLinesStarting(log, std::string("NOTICE MiniWindowTask::") + c.operation + " downloadUrl:"), 3u);
    EXPECT_GE(took.count(), 3 * 20 - 2);
    EXPECT_LE(took.count(), 3 * 20 + 15);
    const std::vector<int> progress = install.Positions(NoticeKind::kInstallProgress);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << testing::PrintToString(progress);
    if (c.packageUrl != "RPASetupData_x64.rbz") {
      // The crawl moved the bar (2500 bytes announced, some hundreds of them came).
      ASSERT_FALSE(progress.empty());
      EXPECT_GT(progress.back(), 10);
    }
  }
}

// The connection drops halfway through the package: the second attempt asks the release server for
// the rest alone, the install completes with the whole package (its digest matches) and the bar
// never moves back.
TEST_F(InstallFaultTest, TheConnectionDropsHalfway) {
  const std::string peer = TlsServerUrl("QOR_TEST_TLSPEER_PORT");
  REQUIRE_PEER(peer, "QOR_TEST_TLSPEER_PORT");
  const std::string marker = FormatA("halfway-%lu-%lu", GetCurrentProcessId(), GetTickCount());
  // The peer hands out the release server's package cut at 50 %, then sends the client there.
  PointAt(kTaskFile, peer + "/relaycut/50?to=" + ReleaseUrl("RPASetupData_x64.rbz") + "?" + marker);
  ASSERT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_CAN_INSTALL});
  Events();
  LogCapture log;
  const TaskRun install = Install(m_install);
  EXPECT_EQ(install.Positions(NoticeKind::kInstallResult), std::vector<int>{INSTALL_RESULT_SUCCESS}) << log.Dump();
  const long long size = FileSize(m_www + L"RPASetupData_x64.rbz");
  EXPECT_EQ(CountLinesStarting(log, "NOTICE MiniWindowTask::DownloadSetupDateFile downloadUrl:"), 2u);
  EXPECT_TRUE(AnyLineHas(log, FormatA("from byte %lld.", size / 2))) << log.Dump();
  const std::vector<ReleaseServerRequest> served = ClientRequests(marker);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].status, 206);
  EXPECT_EQ(served[0].sent, size - size / 2);
  // The download's part of the bar (up to 100; the unpacking follows from there).
  std::vector<int> download = install.Positions(NoticeKind::kInstallProgress);
  download.erase(std::find_if(download.begin(), download.end(), [](int position) { return position > 100; }),
                 download.end());
  EXPECT_TRUE(std::is_sorted(download.begin(), download.end())) << testing::PrintToString(download);
  Events();
}

// The connection drops halfway through the package and the network is then gone: the install fails
// after its 3 attempts (the third waits a second after the second met no answer) and keeps the half
// it has in the installer's own folder; the failure page's Retry, a new install, asks the release
// server for the rest alone and completes, leaving nothing kept.
TEST_F(InstallFaultTest, TheConnectionDropsAndTheNetworkIsGone) {
  const std::string peer = TlsServerUrl("QOR_TEST_TLSPEER_PORT");
  REQUIRE_PEER(peer, "QOR_TEST_TLSPEER_PORT");
  const std::string marker = FormatA("gone-%lu-%lu", GetCurrentProcessId(), GetTickCount());
  // The peer hands out the release server's package cut at 50 %, leaves the next 2 requests
  // without an answer, then sends the client to the release server.
  PointAt(kTaskFile, peer + "/relaygap/50/2?to=" + ReleaseUrl("RPASetupData_x64.rbz") + "?" + marker);
  const long long size = FileSize(m_www + L"RPASetupData_x64.rbz");
  const std::wstring kept =
      TrimTrailingSeparatorsW(ProgramDataFolder()) + L"\\QORMiniSetup\\kept\\RPASetupData.rbz.part";
  ASSERT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_CAN_INSTALL});
  Events();
  {
    LogCapture log;
    const TaskRun install = Install(m_install);
    EXPECT_EQ(install.Positions(NoticeKind::kInstallResult), std::vector<int>{INSTALL_RESULT_DOWNLOAD_FAILED});
    EXPECT_EQ(m_failure, GetLanguageText("RPAInstall_Label_cf_package_downloaddata_error"));
    const std::vector<std::string> events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), SetupError(7, "RPASetupData.rbz"));
    EXPECT_EQ(CountLinesStarting(log, "NOTICE MiniWindowTask::DownloadSetupDateFile downloadUrl:"), 3u);
    EXPECT_TRUE(log.Has("NOTICE DownloadFile waits 1000 ms before the next attempt: the last one got no answer."))
        << log.Dump();
    EXPECT_EQ(FileSize(kept), size / 2);
  }
  LogCapture log;
  const TaskRun again = Install(m_install);
  EXPECT_EQ(again.Positions(NoticeKind::kInstallResult), std::vector<int>{INSTALL_RESULT_SUCCESS}) << log.Dump();
  EXPECT_TRUE(AnyLineHas(log, FormatA("from byte %lld.", size / 2))) << log.Dump();
  const std::vector<ReleaseServerRequest> served = ClientRequests(marker);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].status, 206);
  EXPECT_EQ(served[0].sent, size - size / 2);
  EXPECT_FALSE(Exists(kept));
  Events();
}

// The release server serves a damaged package: with the task file's digest every attempt fails the
// same way a damaged download does and nothing of it stays; a digest member the installer cannot
// read is ignored with a WARN line, so the unpacking meets the damage as without a digest.
TEST_F(InstallFaultTest, TheServerServesADamagedPackage) {
  // A stale copy cut short: its central directory is gone, so it cannot be unpacked.
  const std::string package = ReadBytes(m_www + L"RPASetupData_x64.rbz");
  WriteBytes(m_www + L"e2e.rbz", package.substr(0, package.size() * 3 / 5));
  const struct {
    const char* name;
    std::function<void(Json::Value&)> edit;
    int result;
    const char* failureText;
    std::string event;
    const char* logged;
  } cases[] = {
      {"the task file names the package's digest", [](Json::Value&) {}, INSTALL_RESULT_DOWNLOAD_FAILED,
       "RPAInstall_Label_cf_package_downloaddata_error", SetupError(7, "RPASetupData.rbz"),
       " is damaged: its SHA-256 is "},
      {"the digest member is malformed", [](Json::Value& root) { root["package_sha256"]["x64"] = "not a digest"; },
       INSTALL_RESULT_FAILED, "RPAInstall_Label_cf_package_unzipinstall_error",
       SetupError(9, "install task failure", "{\"index\":0,\"ret\":0}"),
       "WARN MiniWindowTask::DownloadSetupDateFile package_sha256.x64 is not 64 hexadecimal digits: the package is "
       "not checked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServeTaskFile(c.edit);
    PointAt("e2e.task", "e2e.rbz");
    ASSERT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_CAN_INSTALL});
    Events();
    LogCapture log;
    const TaskRun install = Install(m_install);
    EXPECT_EQ(install.Positions(NoticeKind::kInstallResult), std::vector<int>{c.result});
    EXPECT_EQ(m_failure, GetLanguageText(c.failureText));
    const std::vector<std::string> events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), c.event);
    EXPECT_TRUE(AnyLineHas(log, c.logged)) << log.Dump();
    if (c.result == INSTALL_RESULT_DOWNLOAD_FAILED) {
      EXPECT_EQ(CountLinesStarting(log, "NOTICE MiniWindowTask::DownloadSetupDateFile downloadUrl:"), 3u);
      size_t damaged = 0;
      for (const std::string& line : log.Lines()) damaged += line.find(" is damaged: ") != std::string::npos;
      EXPECT_EQ(damaged, 3u);
    }
    EXPECT_EQ(RunFoldersLeft(), std::vector<std::wstring>{});
    product::CleanMachine();
    RemoveTree(m_install);
  }
}

// The task file's mirror list beside its digest: the first host is down, the second serves a damaged
// package, the third the release's. Each gets its attempt in turn, and the install completes from the
// third; the override file's single address (the damaged one) is not used.
TEST_F(InstallFaultTest, AMirrorListIsTriedInOrderBehindTheDigest) {
  const std::string package = ReadBytes(m_www + L"RPASetupData_x64.rbz");
  WriteBytes(m_www + L"e2e.rbz", package.substr(0, package.size() * 3 / 5));
  const std::vector<std::string> mirrors = {"https://127.0.0.1:9/RPASetupData_x64.rbz", ReleaseUrl("e2e.rbz"),
                                            ReleaseUrl("RPASetupData_x64.rbz")};
  ServeTaskFile([&](Json::Value& root) {
    for (const std::string& mirror : mirrors) root["package_mirrors"]["x64"].append(mirror);
  });
  PointAt("e2e.task", "e2e.rbz");
  ASSERT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_CAN_INSTALL});
  Events();
  LogCapture log;
  const TaskRun install = Install(m_install);
  EXPECT_EQ(install.Positions(NoticeKind::kInstallResult), std::vector<int>{INSTALL_RESULT_SUCCESS}) << log.Dump();
  std::vector<std::string> tried;
  for (const std::string& line : log.Lines()) {
    const std::string start = "NOTICE MiniWindowTask::DownloadSetupDateFile downloadUrl:";
    if (line.rfind(start, 0) == 0)
      tried.push_back(line.substr(start.size(), line.find(", downloadTimes:") - start.size()));
  }
  EXPECT_EQ(tried, mirrors) << log.Dump();
  EXPECT_TRUE(AnyLineHas(log, " is damaged: its SHA-256 is ")) << log.Dump();
  EXPECT_TRUE(AnyLineHas(log, " came from " + mirrors[2] + ".")) << log.Dump();
  EXPECT_TRUE(
      log.Has("NOTICE MiniWindowTask::DownloadSetupDateFile the task file's mirror list of 3 addresses is used"))
      << log.Dump();
  Events();
}

// A final list that starts a service which fails to start: the install fails there; what the list
// did before stays (there is no roll-back).
TEST_F(InstallFaultTest, AServiceOfTheFinalListDoesNotStart) {
  constexpr Json::ArrayIndex kBrokenStart = 29;
  for (const bool upgrade : {false, true}) {
    SCOPED_TRACE(upgrade ? "an upgrade" : "a fresh install");
    if (upgrade) {
      PointAt(kTaskFile, "RPASetupData_x64.rbz");
      InstallRelease();
      WriteBytes(m_install + L"\\AppManager\\earlier.txt", "earlier");
    }
    const std::vector<std::string> before = InstallState(m_install);
    ServeTaskFile([](Json::Value& root) {
      Json::Value list(Json::arrayValue);
      for (Json::ArrayIndex i = 0; i < root["end_task"].size(); ++i) {
        // After the earlier services were installed and started: a service whose program is missing.
        if (i + 1 == kBrokenStart) {
          for (const char* type : {"ET_INSTSERVICE", "ET_STARTSERVICE"}) {
            Json::Value entry(Json::objectValue);
            entry["type"] = type;
            entry["name"] = "QORBrokenService";
            entry["path"] = "\\QORBrokenService.exe";
            list.append(entry);
          }
        }
        list.append(root["end_task"][i]);
      }
      root["end_task"] = list;
    });
    PointAt("e2e.task", "RPASetupData_x64.rbz");
    ASSERT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_CAN_INSTALL});
    Events();
    LogCapture log;
    const TaskRun install = Install(m_install);
    EXPECT_EQ(install.Positions(NoticeKind::kInstallResult), std::vector<int>{INSTALL_RESULT_FAILED});
    EXPECT_EQ(m_failure, GetLanguageText("RPAInstall_Label_cf_package_execpost_error"));
    const std::vector<std::string> events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(),
              SetupError(10, "end task failure", "{\"index\":" + std::to_string(kBrokenStart) + ",\"ret\":0}"));
    // Rolled back: the services the final list made and started are gone again, the broken one too,
    // and an upgrade's earlier release is back with its services running.
    EXPECT_TRUE(log.HasLineStarting("NOTICE [InstallJournal] rolled back:")) << log.Dump();
    EXPECT_FALSE(log.HasLineStarting("ERROR [InstallJournal] could not undo")) << log.Dump();
    EXPECT_EQ(StateDifference(before, InstallState(m_install)), "");
    EXPECT_FALSE(product::ServiceExists(L"QORBrokenService"));
    for (const wchar_t* service : {L"QORWatchService", L"QORAssistService"}) {
      DWORD state = 0;
      EXPECT_EQ(product::ServiceExists(service, &state), upgrade) << WideToUtf8(service);
      if (upgrade) {
        EXPECT_EQ(state, static_cast<DWORD>(SERVICE_RUNNING)) << WideToUtf8(service);
      }
    }
    EXPECT_EQ(Exists(m_install + L"\\Studio\\QORStudio.exe"), upgrade);
    CPubInst::DoUninstService(L"QORBrokenService");
  }
}

// An upgrade over an old installation whose files are all read-only and partly in use: its services
// and programs run (one of them, the prerequisites tool, is ended by no list), and its browser
// plug-in is loaded by another program. The uninstall and the unpacking get through: programs are
// ended by image name, the loaded plug-in is moved aside and deleted at the next restart, and every
// file holds the new release's bytes.
TEST_F(InstallFaultTest, AnOldInstallationWithReadOnlyFilesInUse) {
  InstallRelease();
  const std::map<std::wstring, long> items = PackageItems(m_www + L"RPASetupData_x64.rbz");
  for (const wchar_t* image : product::kPrograms) product::EndProcesses(image);
  for (const wchar_t* service : product::kServices) CPubInst::DoStopSevice(service);
  // The old installation's files: other bytes (appended, so its programs still run), read-only.
  std::map<std::wstring, long long> installed;  // and their sizes after the install
  for (const auto& [name, size] : items) {
    const std::wstring path = m_install + L"\\" + name;
    if (!FileExistsW(path)) continue;
    installed[name] = FileSize(path);
    WriteBytes(path, ReadBytes(path) + "old installation");
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY)) << WideToUtf8(path);
  }
  ASSERT_GT(installed.size(), 10u);
  for (const wchar_t* service : {L"QORWatchService", L"QORAssistService"}) {
    ASSERT_TRUE(CPubInst::DoStartSevice(service)) << WideToUtf8(service);
  }
  std::vector<std::pair<std::wstring, ScopedKernelHandle>> running;
  for (const wchar_t* program : {L"\\Studio\\QORStudio.exe", L"\\Tools\\QORPrereq.exe"}) {
    std::wstring command = L"\"" + m_install + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, m_folder.c_str(), &startup,
                               &process));
    CloseHandle(process.hThread);
    running.emplace_back(program, ScopedKernelHandle(process.hProcess));
  }
  const std::wstring pluginFolder = m_install + L"\\Plugin\\Com.Velmora.Func.IE";
  const HMODULE plugin = LoadLibraryW((pluginFolder + L"\\QORComServer.dll").c_str());
  ASSERT_NE(plugin, nullptr) << GetLastError();
  const regtest::ValueGuard pending(L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", kView64,
                                    L"PendingFileRenameOperations");

  regtest::SetString(L"SOFTWARE\\VUD2020", kView64, L"RPAVersion", L"2025.3.1");
  ASSERT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_UPGRADE});
  Events();
  LogCapture log;
  const TaskRun upgrade = Install(m_install);
  EXPECT_EQ(upgrade.Positions(NoticeKind::kInstallResult), std::vector<int>{INSTALL_RESULT_SUCCESS}) << log.Dump();
  // The uninstall list ran to its last entry (its single deletions of read-only files fail and are
  // logged; the clearing of the folder after the list removes those files).
  EXPECT_TRUE(AnyLineHas(log, "Delpath:" + WideToUtf8(m_install) + "\\Studio-X64")) << log.Dump();
  EXPECT_TRUE(AnyLineHas(log, "NOTICE MiniWindowTask::uninstall finish"));
  for (const auto& [name, size] : installed) {
    EXPECT_EQ(FileSize(m_install + L"\\" + name), size) << WideToUtf8(name);
  }
  for (const auto& [program, process] : running) {
    EXPECT_EQ(WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0)) << WideToUtf8(program);
  }
  // The plug-in in use: moved aside and named for deletion at the next restart.
  std::vector<FolderEntry> entries;
  ListFolderW(pluginFolder, entries);
  std::vector<std::wstring> aside;
  for (const FolderEntry& entry : entries) {
    if (entry.name.rfind(L"QORComServer.dll_", 0) == 0) aside.push_back(entry.path);
  }
  ASSERT_EQ(aside.size(), 1u) << log.Dump();
  EXPECT_EQ(aside[0].substr(aside[0].size() - 8), L"_bakfile");
  const auto renames =
      regtest::ReadRaw(L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", kView64, L"PendingFileRenameOperations");
  ASSERT_TRUE(renames.has_value());
  const std::wstring names(reinterpret_cast<const wchar_t*>(renames->bytes.data()), renames->bytes.size() / 2);
  EXPECT_NE(names.find(aside[0]), std::wstring::npos);
  FreeLibrary(plugin);
  DeleteFileW(aside[0].c_str());
}

// Wine's setting for one program: its windows are not handed to the X window manager, so hiding one
// takes no wait for a manager that is not there. Removed again at the end of the scope.
class UnmanagedWindowsOf {
 public:
  explicit UnmanagedWindowsOf(const std::wstring& program)
      : m_key(L"Software\\Wine\\AppDefaults\\" + program + L"\\X11 Driver") {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, m_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
      RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"N"), 2 * sizeof(wchar_t));
      RegCloseKey(key);
    }
  }
  ~UnmanagedWindowsOf() { RegDeleteKeyW(HKEY_CURRENT_USER, m_key.c_str()); }
  UnmanagedWindowsOf(const UnmanagedWindowsOf&) = delete;
  UnmanagedWindowsOf& operator=(const UnmanagedWindowsOf&) = delete;

 private:
  std::wstring m_key;
};

class ProgramFaultTest : public ProgramTest {
 protected:
  // From the quick page: agrees and starts the install.
  void StartQuickInstall() {
    WaitForQuickPage();
    Click(m_window, kAgreeBox);
    Click(m_window, kNext);
    ASSERT_TRUE(WaitForPage(3)) << Log();
  }
  // Ends the program hard once done() holds; false when the program ended or the time ran out first.
  bool KillWhen(const std::function<bool()>& done, DWORD timeoutMs = kInstallMs) {
    const ULONGLONG until = GetTickCount64() + timeoutMs;
    while (!done()) {
      if (GetTickCount64() > until || WaitForSingleObject(m_process.get(), 0) == WAIT_OBJECT_0) return false;
      Sleep(2);
    }
    TerminateProcess(m_process.get(), 9);
    WaitForSingleObject(m_process.get(), kStepMs);
    m_process.reset();
    return true;
  }
  // A whole quick install from the program's start to its end.
  void InstallFromTheStart() {
    Start();
    StartQuickInstall();
    ASSERT_TRUE(WaitForPage(4, kInstallMs)) << Log();
    Click(m_window, kClose);
    EXPECT_EQ(ExitCode(), 0) << Log();
  }
  // The machine as before any install.
  void CleanUp() {
    product::CleanMachine();
    for (const std::wstring& folder : m_installs) RemoveTree(folder);
    for (const std::wstring& left : RunFoldersLeft()) RemoveTree(left);
    for (const auto& [key, view] : product::InstallKeys()) regtest::RemoveKey(key, view);
  }
};

// An installer killed during the package download of a fresh install, and during the unpacking and
// the final list of an upgrade: the next start puts the machine back as it was before the killed
// install (nothing, or the earlier release) before its window shows, and the install then works
// and leaves the machine as a clean install does.
TEST_F(ProgramFaultTest, AnInstallKilledHalfwayIsPutBackByTheNextStart) {
  // What a clean install leaves, as the reference.
  InstallFromTheStart();
  const std::vector<std::string> clean = InstallState(m_install);
  ASSERT_FALSE(HasFatalFailure());

  const std::string slowPackage = TlsServerUrl("QOR_TEST_HTTPS_PORT") + "/slow/RPASetupData_x64.rbz";
  const long long packageSize = FileSize(ReleaseFolder() + L"RPASetupData_x64.rbz");
  // The slowly unpacked package is not the one the release's task file names the digest of.
  ServeEditedTaskFile(L"program.task", [](Json::Value& root) { root.removeMember("package_sha256"); });
  // The earlier release's services are removed by the uninstall list, then made again by the final list.
  bool serviceWasGone = false;
  bool designerWasGone = false;
  const struct {
    const char* name;
    bool upgrade;
    std::string packageUrl;
    std::function<bool()> reached;      // the moment to kill
    std::function<bool()> inTheMiddle;  // after the kill: the phase had not ended
  } cases[] = {
      {"the package download", false, slowPackage, [&] { return FileSize(PackageInRunFolder()) > 256 * 1024; },
       [&] { return FileSize(PackageInRunFolder()) < packageSize; }},
      // A package whose Readme.txt, between the designer and the robot list, takes seconds to unpack.
      {"the unpacking", true, "RPASetupData_x64_slowunpack.rbz",
       [&] {
         // The earlier release's designer went into the backup, and the new one is unpacked.
         const bool designer = Exists(m_install + L"\\Studio\\QORStudio.exe");
         designerWasGone = designerWasGone || !designer;
         return designerWasGone && designer;
       },
       [&] { return Exists(PackageInRunFolder()) && !Exists(m_install + L"\\Robot\\robot.json"); }},
      {"the final list", true, "RPASetupData_x64.rbz",
       [&] {
         serviceWasGone = serviceWasGone || !product::ServiceExists(L"QORWatchService");
         return serviceWasGone && product::ServiceExists(L"QORWatchService");
       },
       [] { return product::RegText(product::kRunKey, L"QOR FrontRobot") == L"<missing>"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CleanUp();
    if (c.upgrade) {
      PointAt(kReleaseTaskFile, "RPASetupData_x64.rbz");
      InstallFromTheStart();
      WriteBytes(m_install + L"\\AppManager\\earlier.txt", "earlier");
    }
    const std::vector<std::string> before = InstallState(m_install);
    serviceWasGone = false;
    designerWasGone = false;
    PointAt("program.task", c.packageUrl);
    Start();
    StartQuickInstall();
    ASSERT_TRUE(KillWhen(c.reached)) << Log();
    EXPECT_TRUE(c.inTheMiddle()) << "killed too late";
    PointAt(kReleaseTaskFile, "RPASetupData_x64.rbz");
    Start();
    WaitForQuickPage();
    EXPECT_EQ(StateDifference(before, InstallState(m_install)), "") << Log();
    EXPECT_NE(Log().find("[InstallJournal] an interrupted install left"), std::string::npos) << Log();
    StartQuickInstall();
    ASSERT_TRUE(WaitForPage(4, kInstallMs)) << Log();
    Click(m_window, kClose);
    EXPECT_EQ(ExitCode(), 0) << Log();
    EXPECT_EQ(StateDifference(clean, InstallState(m_install)), "");
  }
}

// Quitting in the middle of a long step: a package download stalled after its headers, the removal
// of a large old installation's backup after the upgrade, the start of a service that hangs in its
// start. The window goes at once, the install stops by itself (no thread is killed: a thread cut
// off holding a lock hung the program's end) leaving its journal, the process ends within 2
// seconds, and the installer starts again at once (the single-instance mutex is free), first
// going on with what the stopped one left.
TEST_F(ProgramFaultTest, QuittingDuringALongStepEndsTheProgramAtOnce) {
  // Under an X server without a window manager Wine waits 2 seconds for every shown window it hides
  // (the message box, then the wizard), which Windows does not: the program's windows are left
  // unmanaged for this test, so what is measured is the program's own end.
  const UnmanagedWindowsOf unmanaged(L"QORMiniSetup.exe");
  const std::string tls = TlsServerUrl("QOR_TEST_TLSPEER_PORT");
  REQUIRE_PEER(tls, "QOR_TEST_TLSPEER_PORT");
  const std::string stallMark =
      "?quit-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
  // An old installation of 20000 files, registered where the install finds and clears it.
  const std::wstring old = m_bin + L"\\..\\OldQOR";
  constexpr int kOldFolders = 50;
  constexpr int kOldFilesPerFolder = 400;
  // The upgrade moves it into the install's backup at once (a rename), and removes that only once it
  // has succeeded: the old installation's folders still in the backup.
  auto oldFoldersInTheBackup = [&] {
    size_t folders = 0;
    for (const std::wstring& run : RunFoldersLeft()) {
      std::vector<FolderEntry> moved;
      ListFolderW(run + L"\\backup", moved);
      for (const FolderEntry& entry : moved) {
        if (!Exists(entry.path + L"\\d0") && !Exists(entry.path + L"\\d" + std::to_wstring(kOldFolders - 1))) continue;
        std::vector<FolderEntry> inside;
        ListFolderW(entry.path, inside);
        folders += inside.size();
      }
    }
    return folders;
  };
  // The journal of a run that was stopped, left for the next start.
  auto journalLeft = [] { return JournalsLeft().size() == 1; };
  // A service of the machine that stays "start pending" once started.
  constexpr wchar_t kHangService[] = L"QORHangService";
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::string package;
    std::function<bool()> reached;   // the moment to quit
    std::function<bool()> cutShort;  // after the end: the step had not finished
  } cases[] = {
      {"a download stalled after its headers", [] {}, tls + "/stall" + stallMark,
       [&] { return RequestsWith(stallMark).size() > 0; }, journalLeft},
      {"the removal of a large old installation's backup",
       [&] {
         for (int folder = 0; folder < kOldFolders; ++folder) {
           const std::wstring path = old + L"\\Data\\d" + std::to_wstring(folder);
           ASSERT_TRUE(CreateDirectoryTree(path.c_str()));
           for (int file = 0; file < kOldFilesPerFolder; ++file) {
             WriteBytes(path + L"\\f" + std::to_wstring(file) + L".dat", "old");
           }
         }
         regtest::SetString(L"SOFTWARE\\VUD2020", kView64, L"RPAPath", GetNormalizedPathW(old));
       },
       "RPASetupData_x64.rbz",
       [&] {
         const size_t left = oldFoldersInTheBackup();
         return left > 0 && left < static_cast<size_t>(kOldFolders);
       },
       [&] { return oldFoldersInTheBackup() > 0 && journalLeft(); }},
      {"a service start that hangs",
       [&] {
         ServeEditedTaskFile(L"program.task", [&](Json::Value& root) {
           Json::Value start(Json::objectValue);
           start["type"] = "ET_STARTSERVICE";
           start["name"] = WideToUtf8(kHangService);
           Json::Value list(Json::arrayValue);
           list.append(start);
           for (const Json::Value& entry : root["end_task"]) list.append(entry);
           root["end_task"] = list;
         });
         PointAt("program.task", "RPASetupData_x64.rbz");
         const std::wstring image =
             L"\"" + GetModuleFolderW() + L"test_service.exe" + L"\" /start-delay:600000 /wait-hint:30000";
         SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
         SC_HANDLE service = CreateServiceW(manager, kHangService, kHangService, SERVICE_ALL_ACCESS,
                                            SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                            image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
         ASSERT_NE(service, nullptr) << GetLastError();
         CloseServiceHandle(service);
         CloseServiceHandle(manager);
       },
       "",
       [&] {
         DWORD state = 0;
         return product::ServiceExists(kHangService, &state) && state == SERVICE_START_PENDING;
       },
       [&] {
         DWORD state = 0;
         return product::ServiceExists(kHangService, &state) && state == SERVICE_START_PENDING;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CleanUp();
    if (!c.package.empty()) PointAt(kReleaseTaskFile, c.package);
    c.prepare();
    ASSERT_FALSE(HasFatalFailure());
    Start();
    StartQuickInstall();
    ASSERT_TRUE(WaitUntil(c.reached, kInstallMs)) << Log();
    Click(m_window, kClose);
    ASSERT_TRUE(WaitForBox()) << Log();
    const ULONGLONG answered = GetTickCount64();
    ASSERT_TRUE(AnswerBox(kBoxOk));
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(m_window); }, 500)) << "the window stayed";
    const int exitCode = ExitCode();
    const ULONGLONG endedMs = GetTickCount64() - answered;
    const std::string log = Log();
    EXPECT_EQ(exitCode, 0) << log;
    EXPECT_LT(endedMs, 2000u) << log;
    EXPECT_TRUE(c.cutShort()) << "the step ran to its end before the program ended";
    EXPECT_NE(log.find("MiniWindowTask::MiniInstall stopped"), std::string::npos) << log;
    EXPECT_NE(log.find("[wWinMain] end"), std::string::npos) << log;
    EXPECT_EQ(log.find("has not stopped within"), std::string::npos) << log;

    // At once the installer starts again, goes on with what the stopped one left, and shows its
    // wizard.
    RemoveTree(m_bin + L"\\Logs");
    PointAt(kReleaseTaskFile, "RPASetupData_x64.rbz");
    Start();
    WaitForQuickPage();
    EXPECT_EQ(JournalsLeft(), std::vector<std::wstring>{}) << Log();
    Click(m_window, kClose);
    ASSERT_TRUE(WaitForBox()) << Log();
    ASSERT_TRUE(AnswerBox(kBoxOk));
    EXPECT_EQ(ExitCode(), 0) << Log();

    product::EndProcesses(L"test_service.exe");
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (SC_HANDLE service = OpenServiceW(manager, kHangService, DELETE)) {
      DeleteService(service);
      CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    RemoveTree(old);
  }
}

// A log server that is down (the connection is refused) and one that accepts and never answers:
// the install completes as with the server up, events are never waited for, and the program still
// ends at once (queued events are given up after at most a second). The install times are compared
// by bench/run.sh logserver.
TEST_F(ProgramFaultTest, ALogServerThatIsDownOrNeverAnswers) {
  // The program's own end is measured, not Wine's 2-second wait for a window manager when it hides
  // the window (see QuittingDuringALongStepEndsTheProgramAtOnce).
  const UnmanagedWindowsOf unmanaged(L"QORMiniSetup.exe");
  const std::string silent = SilentServerUrl();
  REQUIRE_PEER(silent, "QOR_TEST_SILENT_PORT");
  // A port that refuses connections: bound here, never listening.
  WSADATA winsock{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &winsock), 0);
  const SOCKET closed = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int length = sizeof address;
  getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string down = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/collector";

  const std::wstring original = m_program + L".original";
  ASSERT_TRUE(CopyFileW(m_program.c_str(), original.c_str(), FALSE));
  const struct {
    const char* name;
    std::string server;  // empty: the collector, up
  } cases[] = {{"up", ""}, {"down", down}, {"never answering", silent + "/collector"}};
  std::map<std::string, ULONGLONG> exitMs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CleanUp();
    ASSERT_TRUE(CopyFileW(original.c_str(), m_program.c_str(), FALSE));
    if (!c.server.empty()) {
      ASSERT_TRUE(SetProgramLogServer(m_program, c.server));
    }
    const Json::ArrayIndex mark = RequestsWith("/collector").size();
    Start();
    StartQuickInstall();
    ASSERT_TRUE(WaitForPage(4, kInstallMs)) << Log();
    EXPECT_EQ(product::RegText(L"SOFTWARE\\VUD2020", L"RPAVersion"), L"2026.1.0");
    const ULONGLONG closing = GetTickCount64();
    Click(m_window, kClose);
    EXPECT_EQ(ExitCode(), 0) << Log();
    exitMs[c.name] = GetTickCount64() - closing;
    // Only the program of the collector's own build reports to it.
    EXPECT_EQ(Contains(EventsAfter(mark), Event("Ins_End", kInstallEndMessage)), c.server.empty());
  }
  closesocket(closed);
  WSACleanup();
  // Queued events are given up after a second: a fixed bound with room for a loaded machine.
  for (const auto& [name, ms] : exitMs) EXPECT_LT(ms, 3000u) << name;
}

}  // namespace
