// The install workflow end to end, without the window: the environment check and the install run
// as the window runs them, against the sample release on the HTTPS release server, with their
// install events at the collector.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/language.h"
#include "engine/ini_ops.h"
#include "install_harness.h"
#include "log_capture.h"
#include "util/ini_utils.h"

namespace {

using namespace e2e;

// The install's progress: the downloads (10..100), 102, the uninstall (100..199), 110, then the
// install list (unpacking up to 200), 200, the final list and 299 last, never backwards within a
// phase.
void ExpectInstallProgress(const std::vector<int>& progress, bool uninstalled) {
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 10);
  EXPECT_EQ(progress.back(), 299);
  const auto read = std::find(progress.begin(), progress.end(), 102);
  ASSERT_NE(read, progress.end());
  for (auto p = progress.begin(); p != read; ++p) {
    EXPECT_GE(*p, 10);
    EXPECT_LE(*p, 100);
  }
  // The 110 of the install list's start: first after 102, or after the uninstall's last (199).
  auto list = read + 1;
  while (list != progress.end() && !(*list == 110 && (list == read + 1 || list[-1] > 110))) ++list;
  ASSERT_NE(list, progress.end()) << "no 110 starting the install list";
  EXPECT_EQ(list > read + 1, uninstalled);
  for (auto p = read + 1; p != list; ++p) {
    EXPECT_GE(*p, 100);
    EXPECT_LT(*p, 200);
    if (p > read + 1) {
      EXPECT_GE(*p, p[-1]);
    }
  }
  for (auto p = list + 1; p != progress.end(); ++p) {
    EXPECT_GT(*p, 100);
    if (p > list + 1) {
      EXPECT_GE(*p, p[-1]) << "at " << (p - progress.begin());
    }
    EXPECT_LE(*p, 299);
  }
  EXPECT_NE(std::find(list, progress.end(), 200), progress.end());
}

TEST_F(InstallWorkflowTest, ACleanMachineGetsTheQuickInstall) {
  // What a path-based entry of the first list would name with no install folder: the drive's root.
  // A path below no base folder names the current drive's root: make it the system drive, as for
  // an installer started from a local folder.
  const CurrentFolder current(m_folder);
  const std::wstring root = GetNormalizedPathW(L"\\");
  const std::wstring canaries[] = {root + L"Robot\\keep.txt", root + L"Python\\keep.txt", root + L"QORUnInstall.exe"};
  for (const std::wstring& canary : canaries) {
    CreateDirectoryTree(canary.substr(0, canary.rfind(L'\\')).c_str());
    WriteBytes(canary, "keep");
  }

  // A promotion package beside the installer: its number goes into the package configuration.
  const std::wstring promotion = GetModuleFolderW() + L"promotion_package_config.json";
  WriteBytes(promotion, "{\"appno\":\"A17\"}");

  const TaskRun check = Check();
  EXPECT_EQ(check.Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_CAN_INSTALL});
  EXPECT_EQ(Events(), (std::vector<std::string>{kStart, std::string("Ins_DownloadEnv|mini|") + kTaskFile}));

  LogCapture log;
  const TaskRun install = Install(m_install);
  EXPECT_EQ(install.Positions(NoticeKind::kInstallResult), std::vector<int>{INSTALL_RESULT_SUCCESS});
  EXPECT_EQ(m_failure, L"");
  ExpectInstallProgress(install.Positions(NoticeKind::kInstallProgress), false);
  // The package went into a run folder of the install's own below ProgramData, which went with it.
  const std::string runFolders = "NOTICE DownloadFile download file: " +
                                 WideToUtf8(TrimTrailingSeparatorsW(ProgramDataFolder())) + "\\QORMiniSetup\\";
  size_t intoRunFolder = 0;
  for (const std::string& line : log.Lines()) {
    const bool below = _strnicmp(line.c_str(), runFolders.c_str(), runFolders.size()) == 0;
    intoRunFolder += below && line.size() > runFolders.size() + 18 &&
                     line.compare(line.size() - 18, 18, "\\RPASetupData.rbz.") == 0;
  }
  EXPECT_EQ(intoRunFolder, 1u) << log.Dump();
  EXPECT_EQ(RunFoldersLeft(), std::vector<std::wstring>{});
  // The task file the check left is used, so there is no Ins_DownloadEnv; no earlier release.
  EXPECT_EQ(Events(),
            (std::vector<std::string>{kBegin, "Ins_Download|mini|RPASetupData.rbz", "Ins_JobID|mini|init_task:23",
                                      kCopy, "Ins_UnZip|mini|RPASetupData.rbz", ChannelReport(),
                                      "Ins_JobID|mini|ins_task:2", "Ins_JobID|mini|end_task:30", kEnd}));

  for (const std::wstring& canary : canaries) {
    EXPECT_EQ(ReadBytes(canary), "keep") << WideToUtf8(canary);
    DeleteFileW(canary.c_str());
  }
  RemoveTree(root + L"Robot");
  RemoveTree(root + L"Python");

  // The tree, with the unchosen parts removed.
  for (const wchar_t* kept :
       {L"\\Studio\\QORStudio.exe", L"\\Studio-X64\\RPAStudio.exe", L"\\Robot\\QORAssistRobot.exe",
        L"\\QORAssistService.exe", L"\\Python\\python.exe", L"\\Config\\RPAInstallConfig.ini"}) {
    EXPECT_TRUE(FileExistsW(m_install + kept)) << WideToUtf8(kept);
  }
  for (const wchar_t* removed :
       {L"\\Robot\\QORUnattendRobot.exe", L"\\QORUnattendService.exe", L"\\Robot\\RPAAppRobot.exe"}) {
    EXPECT_FALSE(Exists(m_install + removed)) << WideToUtf8(removed);
  }
  EXPECT_FALSE(Exists(Path(L"RPASetupData.rbz")));
  // Services, registry in the 64-bit view, links, autostart, configuration.
  DWORD state = 0;
  EXPECT_TRUE(product::ServiceExists(L"QORAssistService", &state));
  EXPECT_EQ(state, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_FALSE(product::ServiceExists(L"QORUnattendService"));
  EXPECT_EQ(product::RegText(L"SOFTWARE\\VUD2020", L"RPAPath"), m_install);
  EXPECT_EQ(product::RegText(L"SOFTWARE\\VUD2020", L"RPAVersion"), L"2026.1.0");
  EXPECT_EQ(product::RegText(product::kUninstallKey, L"UninstallString"), m_install + L"\\QORUnInstall.exe");
  EXPECT_TRUE(FileExistsW(CPubInst::GetDesktopLinkPath(L"QOR Studio.lnk")));
  EXPECT_FALSE(FileExistsW(CPubInst::GetDesktopLinkPath(L"QOR BackRobot.lnk")));
  EXPECT_EQ(product::RegText(product::kRunKey, L"QOR FrontRobot"),
            L"\"" + m_install + L"\\Robot\\QORAssistRobot.exe\"");
  EXPECT_EQ(ReadIniString(m_install + L"\\Config\\RPAConfig.ini", L"Language", L"language"),
            UiLanguageCode(GetUserDefaultUILanguage()));
  EXPECT_NE(ReadBytes(m_install + L"\\Config\\RPACodeInfo.ini").find("channel_no="), std::string::npos);
  DeleteFileW(promotion.c_str());
  const Json::Value package = ParseJson(ReadBytes(m_install + L"\\Config\\promotion_package_config.json"));
  EXPECT_EQ(package["channelno"].asString(), CPubInst::GetChannelNo());
  EXPECT_EQ(package["appno"].asString(), "A17");
  EXPECT_EQ(product::RegText(L".pro", L"", HKEY_CLASSES_ROOT), L"QOR.pro");
  EXPECT_EQ(product::RegText(L"KXRPAStudioLauncher\\Shell\\Open\\Command", L"", HKEY_CLASSES_ROOT),
            L"\"" + m_install + L"\\Studio\\QORStudio.exe\" \"%1\"");
  EXPECT_EQ(product::RegText(L"KXRPARobotLauncher", L"URL Protocol", HKEY_CLASSES_ROOT), L"");
}

TEST_F(InstallWorkflowTest, ASecondRunSeesWhatIsInstalled) {
  InstallRelease();
  // The same release: installable again.
  {
    LogCapture log;
    EXPECT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_CAN_INSTALL});
    EXPECT_TRUE(log.Has("NOTICE [CanBeInstalled]  equal vesion .")) << log.Dump();
    Events();
  }
  // A newer one installed: it is started instead.
  regtest::SetString(L"SOFTWARE\\VUD2020", kView64, L"RPAVersion", L"2027.1.0");
  {
    LogCapture log;
    EXPECT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_INSTALLED});
    EXPECT_TRUE(WaitUntil([&] { return Exists(m_install + L"\\Studio\\QORStudio.exe.started"); }, kWaitMs))
        << log.Dump();
  }
  const std::vector<std::string> events = Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back(), kEnd);
  EXPECT_EQ(events[events.size() - 2].rfind("Ins_VerExist|mini|", 0), 0u);

  // An older one: the upgrade removes it through the uninstall list, then installs.
  regtest::SetString(L"SOFTWARE\\VUD2020", kView64, L"RPAVersion", L"2025.3.1");
  WriteBytes(m_install + L"\\AppManager\\old.txt", "old");
  product::EndProcesses(L"QORStudio.exe");
  EXPECT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_UPGRADE});
  Events();
  LogCapture log;
  const TaskRun upgrade = Install(m_install);
  EXPECT_EQ(upgrade.Positions(NoticeKind::kInstallResult), std::vector<int>{INSTALL_RESULT_SUCCESS});
  ExpectInstallProgress(upgrade.Positions(NoticeKind::kInstallProgress), true);
  EXPECT_TRUE(log.Has("NOTICE MiniWindowTask::Uninstall path=" + WideToUtf8(m_install)));
  EXPECT_TRUE(log.Has("NOTICE MiniWindowTask::uninstall finish"));
  EXPECT_FALSE(Exists(m_install + L"\\AppManager\\old.txt"));
  EXPECT_EQ(product::RegText(L"SOFTWARE\\VUD2020", L"RPAVersion"), L"2026.1.0");
  EXPECT_EQ(Events(),
            (std::vector<std::string>{kBegin, "Ins_Download|mini|RPASetupData.rbz", "Ins_JobID|mini|init_task:23",
                                      kClearOld, kClear2020, kCopy, "Ins_UnZip|mini|RPASetupData.rbz", ChannelReport(),
                                      "Ins_JobID|mini|ins_task:2", "Ins_JobID|mini|end_task:30", kEnd}));
}

TEST_F(InstallWorkflowTest, CheckFailures) {
  ServeTaskFile([](Json::Value& root) { root.removeMember("version"); });
  const struct {
    const char* name;
    std::string url;
    int result;
  } cases[] = {
      {"task file missing", "missing.task", CHECK_RESULT_TASK_FAILED},
      {"task file without a version", "e2e.task", CHECK_RESULT_VERSION_FAILED},
  };
  for (const auto& c : cases) {
    PointAt(c.url, "RPASetupData_x64.rbz");
    const TaskRun check = Check();
    EXPECT_EQ(check.Positions(NoticeKind::kCheckResult), std::vector<int>{c.result}) << c.name;
    const std::vector<int> progress = check.Positions(NoticeKind::kCheckProgress);
    ASSERT_FALSE(progress.empty()) << c.name;
    EXPECT_EQ(progress.back(), 100) << c.name;
    for (size_t i = 0; i + 1 < progress.size(); ++i) EXPECT_LE(progress[i], 25) << c.name;
    const int code =
        c.result == CHECK_RESULT_TASK_FAILED ? Install_ErrorCode_Download : Install_ErrorCode_Invalid_Config;
    EXPECT_EQ(Events(), (std::vector<std::string>{kStart, std::string("Ins_DownloadEnv|mini|") + kTaskFile,
                                                  SetupError(code, kTaskFile)}))
        << c.name;
  }
}

// The install runs the bytes the check verified: a task file put where the check once kept its copy
// (the user's temporary folder, which any program of the user can write) is not what runs.
TEST_F(InstallWorkflowTest, TheInstallRunsTheTaskFileTheCheckVerified) {
  ASSERT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_CAN_INSTALL});
  wchar_t temporary[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temporary);
  const std::wstring planted = temporary + Utf8ToWide(kTaskFile);
  WriteBytes(planted, "{\"version\":\"6.6.6\",\"init_task\":[],\"ins_task\":[],\"end_task\":[]," +
                          std::string("\"padding\":\"") + std::string(3000, ' ') + "\"}");
  const TaskRun install = Install(m_install);
  EXPECT_EQ(install.Positions(NoticeKind::kInstallResult), std::vector<int>{INSTALL_RESULT_SUCCESS});
  EXPECT_TRUE(Exists(m_install + L"\\Studio\\QORStudio.exe"));
  EXPECT_EQ(product::RegText(L"SOFTWARE\\VUD2020", L"RPAVersion"), L"2026.1.0");
  DeleteFileW(planted.c_str());
  Events();
}

TEST_F(InstallWorkflowTest, InstallFailures) {
  // A package cut short: its central directory is gone, so it cannot be opened.
  const std::string package = ReadBytes(m_www + L"RPASetupData_x64.rbz");
  WriteBytes(m_www + L"e2e.rbz", package.substr(0, package.size() * 3 / 5));
  const std::wstring aFile = Path(L"a file");
  WriteBytes(aFile, "not a folder");
  const struct {
    const char* name;
    std::string packageUrl;
    std::function<void(Json::Value&)> edit;  // of the task file, when set
    std::wstring folder;
    int result;
    const char* failureText;
    std::string event;
  } cases[] = {
      {"install folder not creatable", "RPASetupData_x64.rbz", nullptr, aFile + L"\\QOR", INSTALL_RESULT_FAILED,
       "RPAInstall_Label_cf_path_error", SetupError(1, "make install dir failure")},
      {"data package missing", "missing.rbz", nullptr, m_install, INSTALL_RESULT_DOWNLOAD_FAILED,
       "RPAInstall_Label_cf_package_downloaddata_error", SetupError(7, "RPASetupData.rbz")},
      // A server's error page of 5 KB is no package: three failed attempts, no unpacking.
      {"an error page instead of the package", TlsServerUrl("QOR_TEST_TLSPEER_PORT") + "/error/404/5000", nullptr,
       m_install, INSTALL_RESULT_DOWNLOAD_FAILED, "RPAInstall_Label_cf_package_downloaddata_error",
       SetupError(7, "RPASetupData.rbz")},
      {"connection dropped in the package", TlsServerUrl("QOR_TEST_TLSPEER_PORT") + "/short/3000000", nullptr,
       m_install, INSTALL_RESULT_DOWNLOAD_FAILED, "RPAInstall_Label_cf_package_downloaddata_error",
       SetupError(7, "RPASetupData.rbz")},
      // A release whose task file names no digest: the unpacking meets the damage.
      {"damaged data package", "e2e.rbz", [](Json::Value& root) { root.removeMember("package_sha256"); }, m_install,
       INSTALL_RESULT_FAILED,
       "RPAInstall_Label_cf_package_unzipinstall_error",
       SetupError(9, "install task failure", "{\"index\":0,\"ret\":0}")},
      {"a service of the final list does not start", "RPASetupData_x64.rbz",
       [](Json::Value& root) {
         Json::Value start(Json::objectValue);
         start["type"] = "ET_STARTSERVICE";
         start["name"] = "QORMissingService";
         start["path"] = "\\QORMissingService.exe";
         Json::Value list(Json::arrayValue);
         list.append(start);
         for (const Json::Value& entry : root["end_task"]) list.append(entry);
         root["end_task"] = list;
       },
       m_install, INSTALL_RESULT_FAILED, "RPAInstall_Label_cf_package_execpost_error",
       SetupError(10, "end task failure", "{\"index\":0,\"ret\":0}")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.edit) ServeTaskFile(c.edit);
    PointAt(c.edit ? "e2e.task" : kTaskFile, c.packageUrl);
    // A designer left by an earlier attempt: the failed install is rolled back, and the designer
    // is there again as before it.
    if (c.folder == m_install) {
      CreateDirectoryTree((m_install + L"\\Studio").c_str());
      WriteBytes(m_install + L"\\Studio\\QORStudio.exe", "earlier");
    }
    LogCapture log;
    const TaskRun install = Install(c.folder);
    EXPECT_EQ(install.Positions(NoticeKind::kInstallResult), std::vector<int>{c.result});
    EXPECT_EQ(m_failure, GetLanguageText(c.failureText));
    EXPECT_FALSE(m_failure.empty());
    EXPECT_EQ(ReadBytes(m_install + L"\\Studio\\QORStudio.exe"), c.folder == m_install ? "earlier" : "");
    EXPECT_TRUE(log.Has("ERROR Install::install Kx-RPA is failed!"));
    const std::vector<std::string> events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), c.event);
    if (c.result == INSTALL_RESULT_DOWNLOAD_FAILED) {
      int attempts = 0;
      for (const std::string& line : log.Lines()) {
        attempts += line.rfind("NOTICE MiniWindowTask::DownloadSetupDateFile downloadUrl:", 0) == 0;
      }
      EXPECT_EQ(attempts, 3);
      // Nothing of the package was installed.
      EXPECT_FALSE(Exists(m_install + L"\\Studio-X64"));
    }
    RemoveTree(m_install);
    product::CleanMachine();
  }
}

}  // namespace
