// The program started by a deployment tool: /S installs with no window and ends with the
// outcome's exit code; /passive shows only the progress; a bad command line is refused.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "engine/pub_inst.h"
#include "install_state.h"
#include "program_harness.h"

namespace {

using namespace e2e;

// The release's own Chinese task file.
constexpr char kChineseTaskFile[] = "RPA_Setup_Mini_Data_cn.task";
// The wizard's pages the tests look for, and how long a passive failure stays.
constexpr int kInstallingPage = 3;
constexpr int kFailedPage = 5;
constexpr DWORD kPassiveFailureMs = 10000;

struct WindowSearch {
  DWORD process = 0;
  bool visible = false;
  HWND box = nullptr;
};

BOOL CALLBACK LookAtWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->process || !IsWindowVisible(window)) return TRUE;
  search->visible = true;
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (wcscmp(className, L"#32770") == 0) search->box = window;
  return TRUE;
}

class SilentTest : public ProgramTest {
 protected:
  // Runs the program with the arguments until it ends by itself; its exit code, -1 when it did
  // not end in time. Notes whether any of its windows was ever visible, and answers a message box.
  int Run(const std::wstring& arguments, DWORD timeoutMs = kInstallMs) {
    m_process = Launch(arguments);
    if (!m_process) return -1;
    m_windowSeen = false;
    m_boxSeen = false;
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(m_process.get(), 50) == WAIT_TIMEOUT) {
      WindowSearch search{GetProcessId(m_process.get())};
      EnumWindows(&LookAtWindow, reinterpret_cast<LPARAM>(&search));
      m_windowSeen = m_windowSeen || search.visible;
      if (search.box != nullptr) {
        m_boxSeen = true;
        PostMessageW(search.box, WM_COMMAND, IDOK, 0);
      }
      if (m_window == nullptr) m_window = FindWindowW(kWindowClass, nullptr);
      if (m_window != nullptr && m_pageSeen < 0) {
        if (ShownPage(Shot(m_window)) == m_pageAwaited) m_pageSeen = m_pageAwaited;
      }
      if (GetTickCount() - start > timeoutMs) return -1;
    }
    return ExitCode(0);
  }
  bool m_windowSeen = false;
  bool m_boxSeen = false;
  int m_pageAwaited = -1;
  int m_pageSeen = -1;
};

// A silent quick install leaves the machine as the wizard's quick install does, and reports the
// same events, without a window.
TEST_F(SilentTest, ASilentQuickInstallIsTheWizardsQuickInstallWithoutAWindow) {
  Start();
  WaitForQuickPage();
  StartQuickInstallWithKeys();
  ASSERT_TRUE(WaitForPage(4, kInstallMs)) << Log();
  const std::vector<std::string> byWizard = InstallState(m_install);
  const std::vector<std::string> wizardEvents = Events();
  TerminateProcess(m_process.get(), 0);
  WaitForSingleObject(m_process.get(), kStepMs);
  m_process.reset();
  m_window = nullptr;
  product::CleanMachine();
  RemoveTree(m_install);
  m_eventMark = RequestsWith("/collector").size();

  EXPECT_EQ(Run(L"/S"), kExitSuccess) << Log();
  EXPECT_FALSE(m_windowSeen);
  EXPECT_EQ(InstallState(m_install), byWizard);
  const std::vector<std::string> events = Events();
  EXPECT_TRUE(Contains(events, Event("Ins_End", kInstallEndMessage)));
  // The same milestones, less the wizard's finish.
  for (const std::string& event : wizardEvents) {
    if (event.rfind("Ins_RunStudio", 0) == 0 || event.rfind("Ins_Close", 0) == 0) continue;
    EXPECT_TRUE(Contains(events, event)) << event;
  }
  EXPECT_NE(Log().find("MiniWindow::EndUnattended exit code 0"), std::string::npos);
  // The designer is not started: nobody is there.
  EXPECT_FALSE(Exists(m_install + L"\\Studio\\QORStudio.exe.started"));
}

// Every outcome, made for real, with its exit code and never a window.
TEST_F(SilentTest, EachOutcomeHasItsExitCode) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::wstring arguments;
    int code;
  };
  const std::wstring held = L"\\Plugin\\Com.Velmora.Func.IE\\QORComServer.dll";
  HMODULE plugin = nullptr;
  HANDLE otherInstaller = nullptr;
  const regtest::ValueGuard pending(L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", regtest::kView64,
                                    L"PendingFileRenameOperations");
  const Case cases[] = {
      {"task file missing", [&] { PointAt("missing.task", "RPASetupData_x64.rbz"); }, L"/S", kExitCheckFailed},
      {"package missing", [&] { PointAt(kReleaseTaskFile, "missing.rbz"); }, L"/S", kExitDownloadFailed},
      // The release names its package's digest: a damaged copy fails its download.
      {"damaged package",
       [&] {
         std::string bytes = ReadBytes(ReleaseFolder() + L"RPASetupData_x64.rbz");
         bytes[bytes.size() / 2] ^= 0x5A;
         WriteBytes(ReleaseFolder() + L"program.rbz", bytes);
         PointAt(kReleaseTaskFile, "program.rbz");
       },
       L"/S", kExitDownloadFailed},
      {"failing final list",
       [&] {
         // A service whose program is missing.
         ServeEditedTaskFile(L"program.task", [](Json::Value& root) {
           for (const char* type : {"ET_INSTSERVICE", "ET_STARTSERVICE"}) {
             Json::Value entry(Json::objectValue);
             entry["type"] = type;
             entry["name"] = "QORSilentBrokenService";
             entry["path"] = "\\QORSilentBrokenService.exe";
             root["end_task"].append(entry);
           }
         });
         PointAt("program.task", "RPASetupData_x64.rbz");
       },
       L"/S", kExitInstallFailed},
      {"not enough space",
       [&] {
         // Mebibytes: far beyond any drive.
         ServeEditedTaskFile(L"program.task", [](Json::Value& root) { root["info"]["mini_size"] = "999999999999"; });
         PointAt("program.task", "RPASetupData_x64.rbz");
       },
       L"/S", kExitDiskSpace},
      {"another installer runs",
       [&] { otherInstaller = CreateMutexW(nullptr, TRUE, L"Global\\RPAInstall_Mini"); }, L"/S",
       kExitAlreadyRunning},
      {"installed", [&] { PointAt(kReleaseTaskFile, "RPASetupData_x64.rbz"); }, L"/S", kExitSuccess},
      {"the same version installed", [] {}, L"/S", kExitVersionInstalled},
      {"a newer version installed",
       [&] { regtest::SetString(L"SOFTWARE\\VUD2020", regtest::kView64, L"RPAVersion", L"2099.1.0"); }, L"/S",
       kExitVersionInstalled},
      {"an upgrade with a held file",
       [&] {
         regtest::SetString(L"SOFTWARE\\VUD2020", regtest::kView64, L"RPAVersion", L"2025.3.1");
         plugin = LoadLibraryW((m_install + held).c_str());
       },
       L"/S", kExitRestartNeeded},
      {"unknown switch", [] {}, L"/S /X", kExitBadCommandLine},
      {"empty folder", [] {}, L"/S /D=", kExitBadCommandLine},
      {"relative folder", [] {}, L"/S /D=QOR", kExitBadCommandLine},
      {"one kind of robot only", [] {}, L"/S /COMPONENTS=assist,unattend", kExitBadCommandLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    const DWORD start = GetTickCount();
    EXPECT_EQ(Run(c.arguments), c.code) << Log();
    EXPECT_FALSE(m_windowSeen);
    if (otherInstaller != nullptr) {
      // Told at once, without the pause a person's second start makes.
      EXPECT_LT(GetTickCount() - start, 2500u);
      CloseHandle(otherInstaller);
      otherInstaller = nullptr;
    }
    RemoveTree(m_bin + L"\\Logs");
    DeleteFileW(m_taskFile.c_str());
  }
  DeleteFileW((ReleaseFolder() + L"program.rbz").c_str());
  // Installed by the failing final list; the install's clean-up does not know it.
  CPubInst::DoUninstService(L"QORSilentBrokenService");
  ASSERT_NE(plugin, nullptr);
  FreeLibrary(plugin);
  // A newer installed product is left alone and not started.
  EXPECT_FALSE(Exists(m_install + L"\\Studio\\QORStudio.exe.started"));
}

// Without /S the usage text comes in a box; a bad command line ends with 87 once it is answered.
TEST_F(SilentTest, TheUsageTextComesInABoxWithoutSilentMode) {
  EXPECT_EQ(Run(L"/X"), kExitBadCommandLine);
  EXPECT_TRUE(m_boxSeen);
  EXPECT_EQ(Run(L"/?"), kExitSuccess);
  EXPECT_TRUE(m_boxSeen);
  EXPECT_NE(Log().find("[wWinMain] bad command line: unknown argument \"/X\""), std::string::npos) << Log();
}

// The command line's folder (with blanks), components, language and log copy.
TEST_F(SilentTest, TheFolderComponentsLanguageAndLogTheCommandLineNames) {
  const std::wstring folder = Path(L"Some Folder\\QOR Studio");
  const std::wstring copy = Path(L"Admin Logs\\qor setup.log");
  PointAt(kChineseTaskFile, "RPASetupData_x64.rbz");
  EXPECT_EQ(Run(L"/S /COMPONENTS=studio /LANG=cn /LOG=\"" + copy + L"\" /D=" + folder), kExitSuccess) << Log();
  EXPECT_EQ(product::RegText(L"SOFTWARE\\VUD2020", L"RPAPath"), folder);
  EXPECT_TRUE(FileExistsW(folder + L"\\Studio\\QORStudio.exe"));
  // The robot was not chosen: the install removed it.
  EXPECT_FALSE(Exists(folder + L"\\Robot"));
  const std::string log = Log();
  EXPECT_NE(log.find("sLanguage: cn"), std::string::npos);
  EXPECT_NE(log.find("RPA_Setup_Mini_Data_cn.task"), std::string::npos);
  // The administrator's copy holds the same lines.
  const std::string copied = ReadBytes(copy);
  EXPECT_NE(copied.find("[wWinMain] start"), std::string::npos);
  EXPECT_NE(copied.find("MiniWindow::EndUnattended exit code 0"), std::string::npos);
  EXPECT_NE(copied.find("[wWinMain] end"), std::string::npos);
  product::CleanMachine();
  RemoveTree(folder);
}

// /passive shows the installing page and ends by itself: at once on success, after the failure
// page on a failure.
TEST_F(SilentTest, PassiveShowsTheProgressAndEndsByItself) {
  m_pageAwaited = kInstallingPage;
  EXPECT_EQ(Run(L"/passive"), kExitSuccess) << Log();
  EXPECT_TRUE(m_windowSeen);
  EXPECT_EQ(m_pageSeen, kInstallingPage);
  EXPECT_EQ(product::RegText(L"SOFTWARE\\VUD2020", L"RPAPath"), m_install);

  product::CleanMachine();
  RemoveTree(m_install);
  PointAt("missing.task", "RPASetupData_x64.rbz");
  m_window = nullptr;
  m_pageAwaited = kFailedPage;
  m_pageSeen = -1;
  const DWORD start = GetTickCount();
  EXPECT_EQ(Run(L"/passive"), kExitCheckFailed);
  EXPECT_EQ(m_pageSeen, kFailedPage);
  EXPECT_GE(GetTickCount() - start, kPassiveFailureMs);
}

}  // namespace
