// The environment check run for real: the sample release's task file over HTTPS from the release
// server, the installed product in the registry, the notices a test window receives.
#include "tasks/mini_init_task.h"

#include <windows.h>

#include <string>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "build_config.h"
#include "log_capture.h"
#include "product_machine.h"
#include "registry_test_support.h"
#include "task_notices.h"
#include "tasks/check_rules.h"
#include "tasks/install_result.h"
#include "telemetry/device_info.h"
#include "temp_folder.h"
#include "test_http_server.h"
#include "util/file_utils.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"

using regtest::kView64;

namespace {

// What one check posted to its window.
struct CheckRun {
  std::vector<int> progress;
  std::vector<int> results;
};

// Where the task file of the user's language would be kept in the temporary folder (under the
// system account a folder every user can write).
std::wstring TemporaryTaskFile() {
  wchar_t folder[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, folder);
  return folder + TaskFileNameFor(Utf8ToWide(GetUserLanguageCode()));
}

CheckRun RunCheck() {
  const TaskRun run = DriveTask([] { return std::make_unique<MiniInitTask>(); });
  return {run.Positions(NoticeKind::kCheckProgress), run.Positions(NoticeKind::kCheckResult)};
}

class MiniInitTaskTest : public TempFolderTest {
 protected:
  void SetUp() override {
    REQUIRE_PEER(TlsServerUrl("QOR_TEST_HTTPS_PORT"), "QOR_TEST_HTTPS_PORT");
    TempFolderTest::SetUp();
    m_override = GetModuleFolderW() + L"RPAInstallConfig.ini";
    m_www = GetModuleFolderW() + L"..\\www\\release\\";
    PointAt("RPA_Setup_Mini_Data_en.task");
  }
  void TearDown() override {
    DeleteFileW(m_override.c_str());
    DeleteFileW((m_www + L"noversion.task").c_str());
    EndStudio();
    TempFolderTest::TearDown();
  }
  // The override file beside the program names the task file on the release server.
  void PointAt(const std::string& file) {
    WriteBytes(m_override,
               "[InstallINFO]\r\nTaskUrl=" + TlsServerUrl("QOR_TEST_HTTPS_PORT") + "/release/" + file + "\r\n");
  }
  // A product registered in the registry, with its designer program when withStudio.
  void Install(const wchar_t* version, bool withStudio) {
    regtest::SetString(L"SOFTWARE\\VUD2020", kView64, L"RPAVersion", version);
    regtest::SetString(L"SOFTWARE\\VUD2020", kView64, L"RPAPath", Path(L"QOR"));
    RemoveTree(Path(L"QOR"));
    MakeFolder(Path(L"QOR"));
    if (!withStudio) return;
    MakeFolder(Path(L"QOR\\Studio"));
    ASSERT_TRUE(CopyFileW((GetModuleFolderW() + L"stub_program.exe").c_str(),
                          Path(L"QOR\\Studio\\QORStudio.exe").c_str(), FALSE));
  }
  static void EndStudio() { product::EndProcesses(L"QORStudio.exe"); }

  std::wstring m_override;
  std::wstring m_www;
  regtest::KeyGuard m_keys{regtest::ProductKeys()};
};

TEST_F(MiniInitTaskTest, ResultsByWhatIsInstalled) {
  const struct {
    const char* name;
    const wchar_t* installed;  // null: nothing registered
    bool withStudio;
    int result;
  } cases[] = {
      {"clean machine", nullptr, false, CHECK_RESULT_CAN_INSTALL},
      {"the same release", L"2026.1.0", true, CHECK_RESULT_CAN_INSTALL},
      {"an older release", L"2025.3.1", true, CHECK_RESULT_UPGRADE},
      {"a newer release without its designer", L"2027.1.0", false, CHECK_RESULT_CAN_INSTALL},
  };
  for (const auto& c : cases) {
    if (c.installed != nullptr) Install(c.installed, c.withStudio);
    const CheckRun run = RunCheck();
    EXPECT_EQ(run.results, std::vector<int>{c.result}) << c.name;
    ASSERT_GE(run.progress.size(), 2u) << c.name;
    EXPECT_EQ(run.progress[run.progress.size() - 2], 50) << c.name;
    EXPECT_EQ(run.progress.back(), 100) << c.name;
    for (size_t i = 0; i + 2 < run.progress.size(); ++i) EXPECT_LE(run.progress[i], 25) << c.name;
    // The task file stays in memory.
    EXPECT_FALSE(Exists(TemporaryTaskFile())) << c.name;
  }
}

// Nothing is written in the temporary folder, so a name another user made there first changes
// nothing: the check goes on as usual and what was planted stays as it was.
TEST_F(MiniInitTaskTest, ANamePlantedInTheTemporaryFolderChangesNothing) {
  const std::wstring planted = TemporaryTaskFile();
  RemoveTree(planted);
  MakeFolder(planted);
  WriteBytes(planted + L"\\inside.txt", "planted");
  const CheckRun run = RunCheck();
  EXPECT_EQ(run.results, std::vector<int>{CHECK_RESULT_CAN_INSTALL});
  EXPECT_EQ(ReadBytes(planted + L"\\inside.txt"), "planted");
  RemoveTree(planted);
}

TEST_F(MiniInitTaskTest, ANewerInstalledProductIsStartedInstead) {
  Install(L"2026.10.0", true);
  const CheckRun run = RunCheck();
  EXPECT_EQ(run.results, std::vector<int>{CHECK_RESULT_INSTALLED});
  EXPECT_TRUE(WaitUntil([&] { return Exists(Path(L"QOR\\Studio\\QORStudio.exe.started")); }, 20000));
}

// An override file dropped beside the installer cannot point the install at another server: its
// address is ignored with a WARN line and the release server's own address is used.
TEST_F(MiniInitTaskTest, AnOverrideNamingAnotherHostIsIgnored) {
  const std::string planted = "https://mirror.other.example/release/RPA_Setup_Mini_Data_en.task";
  WriteBytes(m_override, "[InstallINFO]\r\nTaskUrl=" + planted + "\r\n");
  LogCapture log;
  RunCheck();
  EXPECT_TRUE(log.Has("WARN [RPAInstallConfig.ini] TaskUrl=" + planted +
                      " ignored: not an https address of the release server or an allowed mirror"))
      << log.Dump();
  EXPECT_TRUE(log.Has(std::string("NOTICE MiniInitTask::RepetitionRun downloadUrl:https://") + QOR_DOWNLOAD_HOST +
                      "/setup/RPA_Setup_Mini_Data_en.task, downloadTimes:0"))
      << log.Dump();
  EXPECT_FALSE(log.Has("NOTICE DownloadFile req url " + planted + "."));
}

TEST_F(MiniInitTaskTest, TaskFileFailures) {
  // Over 2 KB, so the download's size test passes, and no version.
  WriteBytes(m_www + L"noversion.task", "{\"pack_type\":\"ALL\",\"bug_info\":[" + std::string(3000, ' ') + "]}");
  const struct {
    const char* name;
    std::string file;
    int result;
    int attempts;
  } cases[] = {
      {"missing on the server", "missing.task", CHECK_RESULT_TASK_FAILED, 3},
      {"without a version", "noversion.task", CHECK_RESULT_VERSION_FAILED, 1},
  };
  for (const auto& c : cases) {
    PointAt(c.file);
    LogCapture log;
    const CheckRun run = RunCheck();
    EXPECT_EQ(run.results, std::vector<int>{c.result}) << c.name;
    EXPECT_EQ(run.progress.back(), 100) << c.name;
    int attempts = 0;
    for (const std::string& line : log.Lines()) {
      if (line.rfind("NOTICE MiniInitTask::RepetitionRun downloadUrl:", 0) == 0) ++attempts;
    }
    EXPECT_EQ(attempts, c.attempts) << c.name << "\n" << log.Dump();
    EXPECT_FALSE(log.Has("ERROR MiniInitTask::GetMiniVersion open file failure")) << c.name;
  }
}

}  // namespace
