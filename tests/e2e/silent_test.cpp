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
// How long after the installer's end its output pipe may still be held (by nothing, once no
// program it started holds it).
constexpr DWORD kPipeCloseMs = 10000;

// Alt+F4 through the system's input queue, as a person closes the window it has the focus.
void PressAltF4() {
  INPUT inputs[4]{};
  const WORD keys[] = {VK_MENU, VK_F4, VK_F4, VK_MENU};
  for (int i = 0; i < 4; ++i) {
    inputs[i].type = INPUT_KEYBOARD;
    inputs[i].ki.wVk = keys[i];
    if (i >= 2) inputs[i].ki.dwFlags = KEYEVENTF_KEYUP;
  }
  SendInput(4, inputs, sizeof inputs[0]);
}

// Whether the pipe's every writer has closed it; what was written meanwhile is read away.
bool PipeClosed(HANDLE reader) {
  DWORD available = 0;
  if (!PeekNamedPipe(reader, nullptr, 0, nullptr, &available, nullptr)) return GetLastError() == ERROR_BROKEN_PIPE;
  char buffer[512];
  DWORD read = 0;
  if (available > 0) ReadFile(reader, buffer, sizeof buffer, &read, nullptr);
  return false;
}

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
      // Another build of the same three version parts is installed over, as the wizard does.
      {"another build of the version installed",
       [&] { regtest::SetString(L"SOFTWARE\\VUD2020", regtest::kView64, L"RPAVersion", L"2026.1.0.7"); }, L"/S",
       kExitSuccess},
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
      // The install removes it whatever is chosen.
      {"the application component", [] {}, L"/S /COMPONENTS=studio,application", kExitBadCommandLine},
      {"the usage text", [] {}, L"/S /?", kExitSuccess},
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

// The /passive window closed by its user: 1602 before any outcome, whichever way it is closed; a
// failure already on its page keeps its own code.
TEST_F(SilentTest, APassiveWindowItsUserClosesEndsWithTheOutcomeItShows) {
  const std::string peer = TlsServerUrl("QOR_TEST_TLSPEER_PORT");
  REQUIRE_PEER(peer, "QOR_TEST_TLSPEER_PORT");
  const std::function<void(HWND)> altF4 = [](HWND) { PressAltF4(); };
  const std::function<void(HWND)> closeButton = [this](HWND window) {
    Click(window, kClose);
    ASSERT_TRUE(WaitForBox()) << Log();
    ASSERT_TRUE(AnswerBox(kBoxOk));
  };
  const struct {
    const char* name;
    std::string taskFile;
    std::string package;  // a server that stalls after the headers keeps the installing page up
    int page;
    const std::function<void(HWND)>& close;
    int code;
  } cases[] = {
      {"Alt+F4 while it installs", kReleaseTaskFile, peer + "/stall", kInstallingPage, altF4, kExitUserCancelled},
      {"the close button while it installs", kReleaseTaskFile, peer + "/stall", kInstallingPage, closeButton,
       kExitUserCancelled},
      {"Alt+F4 on the failure page", "missing.task", "RPASetupData_x64.rbz", kFailedPage, altF4, kExitCheckFailed},
      {"the close button on the failure page", "missing.task", "RPASetupData_x64.rbz", kFailedPage, closeButton,
       kExitCheckFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PointAt(c.taskFile, c.package);
    m_process = Launch(L"/passive");
    ASSERT_TRUE(m_process);
    ASSERT_TRUE(WaitUntil([&] { return (m_window = FindWindowW(kWindowClass, nullptr)) != nullptr; }, kStepMs));
    ASSERT_TRUE(WaitForPage(c.page)) << Log();
    c.close(m_window);
    // Before the failure page's own end.
    EXPECT_EQ(ExitCode(kPassiveFailureMs / 2), c.code) << Log();
    if (m_process) TerminateProcess(m_process.get(), 1);
    m_process.reset();
    m_window = nullptr;
    RemoveTree(m_bin + L"\\Logs");
    DeleteFileW(m_taskFile.c_str());
  }
}

// A deployment tool that reads the installer's output waits until every holder of the pipe has
// closed it: the programs the install starts (the extension setups, the driver program) run on
// after the installer, and must not hold it.
TEST_F(SilentTest, TheOutputPipeClosesWhenTheInstallerEnds) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
  ScopedKernelHandle reader(readEnd);
  ScopedKernelHandle writer(writeEnd);
  ASSERT_TRUE(SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0));
  m_process = Launch(L"/S", writer.get());
  ASSERT_TRUE(m_process);
  writer.reset();
  EXPECT_EQ(ExitCode(kInstallMs), kExitSuccess) << Log();
  const std::wstring helper = m_install + L"\\QORSetupPlugin.exe";
  ASSERT_TRUE(WaitUntil([&] { return Exists(helper + L".started"); }, kStepMs));
  EXPECT_FALSE(product::Processes(L"QORSetupPlugin.exe").empty()) << "the started program runs on";
  EXPECT_TRUE(WaitUntil([&] { return PipeClosed(reader.get()); }, kPipeCloseMs)) << "the output pipe is still held";
}

}  // namespace
