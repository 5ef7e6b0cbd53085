// The install task's own steps on the machine: the task file checks of the phases, the uninstall
// without a registered product, the removal of components not chosen and of a Python of the other
// bitness, the module folder entries, and deleting a task while it works.
#include "tasks/mini_window_task.h"

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/language.h"
#include "engine/archive_ops.h"
#include "log_capture.h"
#include "registry_test_support.h"
#include "task_notices.h"
#include "tasks/install_result.h"
#include "tasks/mini_init_task.h"
#include "temp_folder.h"
#include "test_http_server.h"
#include "util/file_utils.h"
#include "util/json_utils.h"
#include "util/string_utils.h"

namespace {

class MiniWindowTaskTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    m_install = Path(L"QOR");
    MakeFolder(m_install);
  }
  void TearDown() override {
    DeleteFileW(m_override.c_str());
    TempFolderTest::TearDown();
  }
  // An install task; checked: the task file's bytes the check verified ("" when it had none).
  std::unique_ptr<MiniWindowTask> Task(const std::wstring& taskFile, const std::string& checked = "") {
    return std::make_unique<MiniWindowTask>(m_install, false, L"", taskFile, checked);
  }
  void MakeFiles(const std::vector<std::wstring>& relatives) {
    for (const std::wstring& relative : relatives) {
      const std::wstring path = m_install + relative;
      CreateDirectoryTree(path.substr(0, path.rfind(L'\\')).c_str());
      WriteBytes(path, "x");
    }
  }

  std::wstring m_install;
  std::wstring m_override = GetModuleFolderW() + L"RPAInstallConfig.ini";
  regtest::KeyGuard m_keys{regtest::ProductKeys()};
};

TEST_F(MiniWindowTaskTest, TaskFileThatCannotBeRead) {
  const std::wstring taskFile = Path(L"release.task");
  const std::string path = WideToUtf8(taskFile);
  const struct {
    const char* name;
    const char* content;  // null: no file
    const char* line;
    const char* failureText;
  } cases[] = {
      {"missing", nullptr, "ERROR Install::MiniInstallUzip  '%s' does not exist!",
       "RPAInstall_Label_cf_package_readcfg_invaild"},
      {"empty", "", "ERROR Install::MiniInstallUzip  '%s' is failed!", "RPAInstall_Label_cf_package_readfile_error"},
      {"an array", "[{\"version\":\"2026.1.0\"}]", "ERROR Install::MiniInstallUzip  '%s' is bad format!",
       "RPAInstall_Label_cf_package_readcfg_invaild"},
      {"cut short", "{\"version\":\"2026.1.0\",\"init_task\":[", "ERROR Install::MiniInstallUzip  '%s' is bad format!",
       "RPAInstall_Label_cf_package_readcfg_invaild"},
  };
  for (const auto& c : cases) {
    DeleteFileW(taskFile.c_str());
    if (c.content != nullptr) WriteBytes(taskFile, c.content);
    LogCapture log;
    const auto task = Task(taskFile);
    EXPECT_FALSE(task->MiniInstallUzip()) << c.name;
    char line[512];
    snprintf(line, sizeof line, c.line, path.c_str());
    EXPECT_TRUE(log.Has(line)) << c.name << "\n" << log.Dump();
    EXPECT_EQ(task->GetFailureText(), GetLanguageText(c.failureText)) << c.name;
    EXPECT_FALSE(task->GetFailureText().empty()) << c.name;
    // Nothing was removed: the phases never started.
    EXPECT_FALSE(log.Has("NOTICE Mini_Install::MiniInstallUzip Init")) << c.name;
  }
}

TEST_F(MiniWindowTaskTest, UninstallWithoutARegisteredProduct) {
  LogCapture log;
  Task(Path(L"none.task"))->Uninstall();
  EXPECT_TRUE(log.Has("ERROR MiniWindowTask::Uninstall InvalidPath:")) << log.Dump();
  EXPECT_FALSE(log.Has("NOTICE MiniWindowTask::uninstall"));
}

TEST_F(MiniWindowTaskTest, ComponentRemovals) {
  const std::vector<std::wstring> tree = {L"\\Studio\\QORStudio.exe",        L"\\QORAssistService.exe",
                                          L"\\QORAssistStartPro.exe",        L"\\Robot\\AssistRobot\\a.dll",
                                          L"\\Robot\\QORAssistRobot.exe",    L"\\Robot\\QORPipWin.exe",
                                          L"\\QORUnattendService.exe",       L"\\Robot\\UnattendRobot\\u.dll",
                                          L"\\Robot\\QORUnattendRobot.exe",  L"\\RPAAppService.exe",
                                          L"\\Robot\\AppRobot\\r.dll",       L"\\Robot\\RPAAppRobot.exe",
                                          L"\\Robot\\RPAAppRecorderSend.exe"};
  const struct {
    const char* module;
    std::vector<std::wstring> removed;
  } cases[] = {
      {"studio", {L"\\Studio"}},
      {"assist",
       {L"\\QORAssistService.exe", L"\\QORAssistStartPro.exe", L"\\Robot\\AssistRobot", L"\\Robot\\QORAssistRobot.exe",
        L"\\Robot\\QORPipWin.exe"}},
      {"unattend", {L"\\QORUnattendService.exe", L"\\Robot\\UnattendRobot", L"\\Robot\\QORUnattendRobot.exe"}},
      {"application",
       {L"\\RPAAppService.exe", L"\\Robot\\AppRobot", L"\\Robot\\RPAAppRobot.exe", L"\\Robot\\RPAAppRecorderSend.exe"}},
  };
  const auto task = Task(Path(L"none.task"));
  for (const auto& c : cases) {
    MakeFiles(tree);
    EXPECT_TRUE(task->DeleteDirOrFiles(c.module)) << c.module;
    for (const std::wstring& relative : tree) {
      bool removed = false;
      for (const std::wstring& gone : c.removed) removed = removed || relative.rfind(gone, 0) == 0;
      EXPECT_EQ(Exists(m_install + relative), !removed) << c.module << " " << WideToUtf8(relative);
    }
  }
  EXPECT_FALSE(task->DeleteDirOrFiles("python"));
}

TEST_F(MiniWindowTaskTest, ALoggedRemovalThatFailsIsLogged) {
  MakeFiles({L"\\QORUnattendService.exe", L"\\QORUnattendStartPro.exe"});
  // Open without sharing deletion, as a running service program would be.
  const HANDLE held = CreateFileW((m_install + L"\\QORUnattendService.exe").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  LogCapture log;
  EXPECT_TRUE(Task(Path(L"none.task"))->DeleteDirOrFiles("unattend"));
  CloseHandle(held);
  EXPECT_TRUE(log.Has("NOTICE [MiniWindowTask::DeleteDirOrFiles] RemoveFile '\\QORUnattendService.exe' Fail"))
      << log.Dump();
  EXPECT_FALSE(log.Has("NOTICE [MiniWindowTask::DeleteDirOrFiles] RemoveFile '\\QORUnattendStartPro.exe' Fail"));
  EXPECT_FALSE(Exists(m_install + L"\\QORUnattendStartPro.exe"));
}

TEST(ModuleFolderOfTest, Entries) {
  const struct {
    Json::Value entry;
    const wchar_t* folder;
  } cases[] = {
      {"\\Python\\Lib\\zorv", L"\\Python\\Lib\\zorv"},
      {"  \\Python\\Lib\\site-packages\\numpy \t ", L"\\Python\\Lib\\site-packages\\numpy"},
      {"   ", L""},
      {"", L""},
      {Json::Value(Json::objectValue), L""},
  };
  for (const auto& c : cases) EXPECT_EQ(ModuleFolderOf(c.entry), c.folder) << c.entry.toStyledString();
}

// A package's python.exe of each bitness, unpacked from the sample release.
std::wstring UnpackPython(const std::wstring& package, const std::wstring& folder) {
  EXPECT_TRUE(CArchiveOps::DoUnZip(GetModuleFolderW() + L"release\\" + package, folder));
  return folder + L"\\Python\\python.exe";
}

TEST_F(MiniWindowTaskTest, APythonOfTheOtherBitnessIsRemovedBeforeTheLists) {
  // The test program runs as a 64-bit Windows: the 32-bit package's python.exe is the wrong one.
  const std::wstring wrong = UnpackPython(L"RPASetupData.rbz", Path(L"x86"));
  const std::wstring right = UnpackPython(L"RPASetupData_x64.rbz", Path(L"x64"));
  // A task file whose first list fails at once, so the install stops right after the check.
  const std::wstring taskFile = Path(L"release.task");
  for (const auto& [python, kept] : {std::pair{wrong, false}, std::pair{right, true}}) {
    MakeFolder(m_install + L"\\Python");
    ASSERT_TRUE(CopyFileW(python.c_str(), (m_install + L"\\Python\\python.exe").c_str(), FALSE));
    WriteBytes(taskFile, "{\"version\":\"2026.1.0\",\"init_task\":{}}");
    const auto task = Task(taskFile);
    EXPECT_FALSE(task->MiniInstallUzip());
    EXPECT_EQ(task->GetFailureText(), GetLanguageText("RPAInstall_Label_cf_package_execpre_error"));
    EXPECT_EQ(Exists(m_install + L"\\Python\\python.exe"), kept) << WideToUtf8(python);
    RemoveTree(m_install + L"\\Python");
  }
}

// Every file and folder below folder (links not followed), with its size and last write, leaving
// out the folder skipped.
void Snapshot(const std::wstring& folder, const std::wstring& skipped, std::map<std::wstring, std::string>& entries) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + name;
    if (_wcsicmp(path.c_str(), skipped.c_str()) == 0) continue;
    entries[path] = std::to_string(found.nFileSizeLow) + "/" + std::to_string(found.ftLastWriteTime.dwLowDateTime);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      Snapshot(path + L"\\", skipped, entries);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// With nothing installed, the first list runs with no base folder: what it would delete below one
// (the drive's root then) stays, and nothing on the drive changes.
TEST_F(MiniWindowTaskTest, TheFirstListWithoutAnInstallChangesNothingOnTheDrive) {
  // The release's lists, with an install list that fails at once, so the install stops there.
  Json::Value root = ParseJson(ReadBytes(GetModuleFolderW() + L"release\\RPA_Setup_Mini_Data_en.task"));
  root["ins_task"] = Json::Value(Json::objectValue);
  const std::wstring taskFile = Path(L"release.task");
  WriteBytes(taskFile, WriteJsonCompact(root));
  // A path below no base folder names the current drive's root: make it the system drive, as for
  // an installer started from a local folder.
  const CurrentFolder current(m_folder);
  const std::wstring drive = GetNormalizedPathW(L"\\");
  const std::wstring canaries[] = {drive + L"Robot\\keep.txt", drive + L"Python\\keep.txt",
                                   drive + L"QORUnInstall.exe"};
  for (const std::wstring& canary : canaries) {
    CreateDirectoryTree(canary.substr(0, canary.rfind(L'\\')).c_str());
    WriteBytes(canary, "keep");
  }
  // The temporary folder, where this test's folder is, belongs to every test program running now.
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  std::wstring skipped = temp;
  skipped.pop_back();
  std::map<std::wstring, std::string> before, after;
  Snapshot(drive, skipped, before);

  LogCapture log;
  const auto task = Task(taskFile);
  ASSERT_TRUE(task->lastPathOld.empty());
  EXPECT_FALSE(task->MiniInstallUzip());
  EXPECT_TRUE(log.Has("NOTICE Mini_Install::MiniInstallUzip Install")) << log.Dump();
  Snapshot(drive, skipped, after);
  for (const std::wstring& canary : canaries) DeleteFileW(canary.c_str());
  RemoveDirectoryW((drive + L"Robot").c_str());
  RemoveDirectoryW((drive + L"Python").c_str());

  std::vector<std::string> changed;
  for (const auto& [path, facts] : before) {
    const auto now = after.find(path);
    if (now == after.end() || now->second != facts) changed.push_back(WideToUtf8(path));
  }
  for (const auto& [path, facts] : after) {
    if (before.count(path) == 0) changed.push_back(WideToUtf8(path) + " (new)");
  }
  EXPECT_EQ(changed, std::vector<std::string>{});
  EXPECT_GT(before.size(), 100u);
}

// Deleting a task while it works: it ends by itself within its owner's bound, posts nothing more,
// and the process goes on working.
TEST_F(MiniWindowTaskTest, DeletedWhileWorkingEndsWithinItsBound) {
  // Every step looks at the stop request at least every 100 ms; a fixed bound well inside the
  // second the window waits, with room for a loaded machine.
  constexpr ULONGLONG kEndsWithinMs = 500;
  REQUIRE_PEER(TlsServerUrl("QOR_TEST_TLSPEER_PORT"), "QOR_TEST_TLSPEER_PORT");
  // A server that sends a byte every 100 ms.
  const std::string slow = TlsServerUrl("QOR_TEST_TLSPEER_PORT") + "/drip/stop";
  WriteBytes(m_override, "[InstallINFO]\r\nTaskUrl=" + slow + "\r\nDwUrl_x64=" + slow + "\r\nDwUrl=" + slow + "\r\n");
  const std::wstring taskFile = Path(L"none.task");
  {
    LogCapture log;
    const TaskRun check = DriveTask([] { return std::make_unique<MiniInitTask>(); }, {.deleteAfterMs = 1500});
    EXPECT_LT(check.deleteMs, kEndsWithinMs);
    EXPECT_TRUE(check.Of(NoticeKind::kCheckResult).empty());
    EXPECT_TRUE(WaitUntil([&] { return log.Has("WARN MiniInitTask::CheckInstallEnvir stopped"); }, 1000)) << log.Dump();
    EXPECT_FALSE(log.Has("NOTICE MiniInitTask::CheckInstallEnvir Get Mini Task Failure"));
  }
  {
    LogCapture log;
    const TaskRun install = DriveTask([&] { return Task(taskFile); }, {.deleteAfterMs = 1500});
    EXPECT_LT(install.deleteMs, kEndsWithinMs);
    EXPECT_TRUE(install.Of(NoticeKind::kInstallResult).empty());
    // It ended by itself, without being cut off.
    EXPECT_TRUE(WaitUntil([&] { return log.Has("WARN MiniWindowTask::MiniInstall stopped"); }, 1000)) << log.Dump();
    EXPECT_FALSE(log.Has("ERROR Install::install Kx-RPA is failed!"));
  }
  // Later on, with the task file the check verified and the package from the release server: in
  // the download, the uninstall or the pause after it.
  REQUIRE_PEER(TlsServerUrl("QOR_TEST_HTTPS_PORT"), "QOR_TEST_HTTPS_PORT");
  WriteBytes(m_override,
             "[InstallINFO]\r\nDwUrl_x64=" + TlsServerUrl("QOR_TEST_HTTPS_PORT") + "/release/RPASetupData_x64.rbz\r\n");
  const std::string checked = "{\"version\":\"2026.1.0\",\"init_task\":[]}";
  for (const DWORD after : {300u, 1000u, 2000u}) {
    LogCapture log;
    const TaskRun install = DriveTask([&] { return Task(taskFile, checked); }, {.deleteAfterMs = after});
    EXPECT_LT(install.deleteMs, kEndsWithinMs) << after;
    EXPECT_TRUE(install.Of(NoticeKind::kInstallResult).empty()) << after;
    EXPECT_TRUE(WaitUntil([&] { return log.Has("WARN MiniWindowTask::MiniInstall stopped"); }, 1000)) << log.Dump();
  }
  // The process is healthy: a whole task runs to its result.
  const TaskRun after = DriveTask([&] { return std::make_unique<MiniWindowTask>(L"", false, L"", taskFile); });
  EXPECT_EQ(after.Positions(NoticeKind::kInstallResult), std::vector<int>{INSTALL_RESULT_FAILED});
}

}  // namespace
