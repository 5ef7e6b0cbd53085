// The program itself: QORMiniSetup.exe started from a folder of its own with the override file
// beside it, against the release server and the event collector, used the way a person uses it:
// clicks and keys through the system's input queue, and what the screen shows over its window.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "program_harness.h"

namespace {

using namespace e2e;

// Every page and box of a quick install, with the detours a user takes on the way, kept as
// screenshots in the user's language (the test runs once for each language).
TEST_F(ProgramTest, EveryPageOfAQuickInstall) {
  PointAt("missing.task", "RPASetupData_x64.rbz");
  Start();
  ASSERT_TRUE(WaitForPage(0));
  Keep(L"0-check");
  // Three attempts at the task file, then the failure page with the network text.
  ASSERT_TRUE(WaitForPage(5)) << Log();
  Keep(L"5-failed");
  PointAt(kReleaseTaskFile, "RPASetupData_x64.rbz");
  Click(m_window, kRetry);
  WaitForQuickPage();
  Keep(L"1-quick");

  // The custom page and its component rules; both choices wait for the agreement.
  Click(m_window, kCustomBox);
  EXPECT_TRUE(Shows([](const Shot& shot) { return !Ticked(shot, kQuickBox) && Ticked(shot, kCustomBox); }));
  Click(m_window, kNext);
  EXPECT_TRUE(Stays(1));
  Click(m_window, kAgreeBox);
  Click(m_window, kNext);
  ASSERT_TRUE(WaitForPage(2));
  Keep(L"2-custom");
  EXPECT_TRUE(Shows(InstallButtonEnabled));
  // Only one kind of robot: ticking the unattended robot clears the assistant, with a red tip.
  Click(m_window, kUnattendBox);
  EXPECT_TRUE(Shows([](const Shot& shot) {
    return Ticked(shot, kUnattendBox) && !Ticked(shot, kAssistBox) && OneRobotTipShown(shot);
  }));
  Keep(L"2-custom-one-robot");
  EXPECT_TRUE(Shows([](const Shot& shot) { return !OneRobotTipShown(shot); }, 5000));
  // Nothing chosen: nothing to install.
  Click(m_window, kStudioBox);
  Click(m_window, kUnattendBox);
  EXPECT_TRUE(Shows([](const Shot& shot) { return !InstallButtonEnabled(shot); }));
  Click(m_window, kInstall);
  EXPECT_TRUE(Stays(2));
  Click(m_window, kStudioBox);
  EXPECT_TRUE(Shows(InstallButtonEnabled));
  Click(m_window, kReturn);
  ASSERT_TRUE(WaitForPage(1));
  Click(m_window, kQuickBox);
  // Clicking the chosen quick box again keeps it chosen.
  Click(m_window, kQuickBox);
  EXPECT_TRUE(Stays(1));
  EXPECT_TRUE(Ticked(Shot(m_window), kQuickBox));

  Click(m_window, kNext);
  ASSERT_TRUE(WaitForPage(3));
  Keep(L"3-installing");

  // Esc asks; Cancel keeps the install running.
  Press(VK_ESCAPE);
  ASSERT_TRUE(WaitForBox()) << Log();
  Keep(L"3-installing-quit-box");
  ASSERT_TRUE(AnswerBox(kBoxCancel));
  EXPECT_TRUE(WaitForEvent(Event("Ins_Close_Cancel", kUserCloseCancelMessage), 10000));
  // The bars move forward only, up to the finish page.
  int lastFill = 0;
  bool backwards = false;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const Shot shot(m_window);
        const int page = ShownPage(shot);
        if (page == 3) {
          const int fill = OverallBarFill(shot);
          backwards = backwards || fill < lastFill;
          lastFill = std::max(lastFill, fill);
        }
        return page == 4 || page == 5;
      },
      kInstallMs))
      << Log();
  EXPECT_FALSE(backwards);
  EXPECT_GT(lastFill, 0);
  ASSERT_EQ(ShownPage(Shot(m_window)), 4) << Log();
  Keep(L"4-finished");
  EXPECT_TRUE(FileExistsW(m_install + L"\\Studio\\QORStudio.exe"));

  // After the install the close button closes without a question.
  Click(m_window, kClose);
  EXPECT_EQ(ExitCode(), 0) << Log();
  const std::vector<std::string> events = Events();
  EXPECT_EQ(CountOf(events, Event("Ins_Close", kUserCloseMessage)), 2u) << testing::PrintToString(events);
  EXPECT_EQ(CountOf(events, "Ins_Quit|"), 0u);
  EXPECT_TRUE(Contains(events, Event("Ins_End", kInstallEndMessage)));
}

// The whole quick install without a mouse: Tab moves the focus, Space ticks, Enter presses.
TEST_F(ProgramTest, AQuickInstallWithTheKeyboardOnly) {
  Start();
  WaitForQuickPage();
  StartQuickInstallWithKeys();
  ASSERT_TRUE(WaitForPage(3)) << Log();
  ASSERT_TRUE(WaitForPage(4, kInstallMs)) << Log();
  EXPECT_EQ(product::RegText(L"SOFTWARE\\VUD2020", L"RPAPath"), m_install);
  // The extension and driver helpers were started after the finish page was shown.
  for (const wchar_t* helper : {L"\\QORSetupPlugin.exe", L"\\Plugin\\Com.Velmora.Driver.WinIO\\QORServiceWinio.exe"}) {
    EXPECT_TRUE(WaitUntil([&] { return Exists(m_install + helper + L".started"); }, kStepMs)) << WideToUtf8(helper);
  }
  // On the finish page the finish button is the first control after the title bar's.
  for (int i = 0; i < 3; ++i) Press(VK_TAB);
  Press(VK_RETURN);
  EXPECT_EQ(ExitCode(), 0) << Log();
  EXPECT_TRUE(WaitUntil([&] { return Exists(m_install + L"\\Studio\\QORStudio.exe.started"); }, kStepMs));
  EXPECT_NE(Log().find("[wWinMain] end"), std::string::npos);
  const std::vector<std::string> events = Events();
  EXPECT_TRUE(Contains(events, Event("Ins_Init", kWindowInitMessage)));
  EXPECT_TRUE(Contains(events, Event("Ins_RunStudio", kRunStudioMessage)));
}

// A custom install of the designer alone on another drive.
TEST_F(ProgramTest, ACustomInstallOfChosenComponentsOnAnotherDrive) {
  Start();
  WaitForQuickPage();
  Click(m_window, kAgreeBox);
  Click(m_window, kCustomBox);
  Click(m_window, kNext);
  ASSERT_TRUE(WaitForPage(2));
  Click(m_window, kAssistBox);
  // The drive list starts on D:; C: is the one before it.
  Click(m_window, kDriveCombo);
  Press(VK_UP);
  Press(VK_RETURN);
  Sleep(500);
  Click(m_window, kInstall);
  ASSERT_TRUE(WaitForPage(3)) << Log();
  ASSERT_TRUE(WaitForPage(4, kInstallMs)) << Log();
  const std::wstring folder = m_installs[1];
  EXPECT_EQ(product::RegText(L"SOFTWARE\\VUD2020", L"RPAPath"), folder);
  EXPECT_TRUE(FileExistsW(folder + L"\\Studio\\QORStudio.exe"));
  EXPECT_FALSE(FileExistsW(folder + L"\\Robot\\QORAssistRobot.exe"));
  EXPECT_FALSE(FileExistsW(folder + L"\\Robot\\QORUnattendRobot.exe"));
  EXPECT_FALSE(Exists(m_install));
  Click(m_window, kClose);
  EXPECT_EQ(ExitCode(), 0);
}

// A release bigger than any drive: the quick page's install asks for another disk and the custom
// page cannot install.
TEST_F(ProgramTest, NotEnoughSpace) {
  ServeEditedTaskFile(L"program.task", [](Json::Value& root) { root["info"]["mini_size"] = "999999999"; });
  PointAt("program.task", "RPASetupData_x64.rbz");
  Start();
  WaitForQuickPage();
  Click(m_window, kAgreeBox);
  Click(m_window, kNext);
  ASSERT_TRUE(WaitForBox()) << Log();
  // OK: choose another disk.
  ASSERT_TRUE(AnswerBox(kBoxOk));
  EXPECT_TRUE(WaitForEvent("Ins_Close_Cancel|st|" + std::string(kUserInstallCancelMessage), 10000));
  EXPECT_TRUE(Stays(1));
  Click(m_window, kCustomBox);
  Click(m_window, kNext);
  ASSERT_TRUE(WaitForPage(2));
  // The free space in red, and nothing to install.
  EXPECT_TRUE(Shows([](const Shot& shot) {
    return !InstallButtonEnabled(shot) && shot.Count({234, 332, 684, 352}, IsRed) > 10;
  }));
  Keep(L"2-custom-not-enough-space");
  Click(m_window, kReturn);
  Click(m_window, kQuickBox);
  Click(m_window, kNext);
  ASSERT_TRUE(WaitForBox()) << Log();
  // Cancel: leave the installer.
  ASSERT_TRUE(AnswerBox(kBoxCancel));
  EXPECT_EQ(ExitCode(), 0);
  const std::vector<std::string> events = Events();
  EXPECT_EQ(CountOf(events, "Ins_Quit|st|"), 1u) << testing::PrintToString(events);
  EXPECT_EQ(CountOf(events, "Ins_Begin|"), 0u);
}

// A failed install ends on the failure page with its cause; retry installs again, with the retry
// flag on the events from then on.
TEST_F(ProgramTest, AFailedInstallIsRetried) {
  PointAt(kReleaseTaskFile, "missing.rbz");
  Start();
  WaitForQuickPage();
  Click(m_window, kAgreeBox);
  Click(m_window, kNext);
  ASSERT_TRUE(WaitForPage(5, kInstallMs)) << Log();
  Keep(L"5-install-failed");
  // Events are sent by a thread of their own: the failure page can come before its event lands.
  EXPECT_TRUE(WaitUntil([&] { return CountOf(Events(), "setup_error|") == 1u; }, kStepMs))
      << testing::PrintToString(Events());
  PointAt(kReleaseTaskFile, "RPASetupData_x64.rbz");
  Click(m_window, kRetry);
  ASSERT_TRUE(WaitForPage(4, kInstallMs)) << Log();
  EXPECT_TRUE(FileExistsW(m_install + L"\\Studio\\QORStudio.exe"));
  // Events are sent by a thread of their own: the finish page can come before the last one lands.
  EXPECT_TRUE(WaitForEvent(Event("Ins_End", kInstallEndMessage) + "|retry")) << testing::PrintToString(Events());
  EXPECT_TRUE(Contains(Events(), Event("Ins_Retry", "Install")));
}

// An install folder a standard user could have steered, given on the command line: a drive root,
// and a folder reached through a link to another, fail the install as a folder that cannot be made
// before anything is written there.
TEST_F(ProgramTest, AnInstallFolderAUserCouldSteerIsRefused) {
  MakeFolder(Path(L"Elsewhere"));
  std::vector<std::wstring> folders{L"C:\\"};
  const bool linked = MakeUnixLink(Path(L"Link"), Path(L"Elsewhere"));
  if (linked) folders.push_back(Path(L"Link\\QOR"));
  for (const std::wstring& folder : folders) {
    const std::string name = WideToUtf8(folder);
    m_eventMark = RequestsWith("/collector").size();
    m_process = Launch(L"/S /D=" + folder);
    ASSERT_TRUE(m_process);
    EXPECT_EQ(ExitCode(kInstallMs), kExitInstallFailed) << name << Log();
    EXPECT_TRUE(WaitUntil(
        [&] {
          const std::vector<std::string> events = Events();
          return std::any_of(events.begin(), events.end(), [](const std::string& row) {
            return row.rfind("setup_error|mini|{\"code\":1,", 0) == 0 &&
                   row.find("make install dir failure") != std::string::npos;
          });
        },
        kStepMs))
        << name << testing::PrintToString(Events());
    EXPECT_NE(Log().find("[InstallFolder] " + name), std::string::npos) << name << Log();
    EXPECT_EQ(CountOf(Events(), "Ins_Download|"), 0u) << name;
  }
  std::vector<FolderEntry> written;
  EXPECT_TRUE(ListFolderW(Path(L"Elsewhere"), written));
  EXPECT_TRUE(written.empty());
  if (linked) {
    EXPECT_TRUE(RemoveUnixLink(Path(L"Link")));
  } else {
    GTEST_LOG_(WARNING) << "no folder link could be made here: only the drive root was tried";
  }
}

TEST_F(ProgramTest, AFailedCheckIsRetriedFromTheFailurePage) {
  PointAt("missing.task", "RPASetupData_x64.rbz");
  Start();
  // Three attempts, then the failure page.
  ASSERT_TRUE(WaitUntil([&] { return CountOf(Events(), "setup_error|") == 1; }, kStepMs));
  ASSERT_TRUE(WaitForPage(5));
  Click(m_window, kRetry);
  ASSERT_TRUE(WaitUntil([&] { return CountOf(Events(), "setup_error|") == 2; }, kStepMs));
  const std::vector<std::string> events = Events();
  EXPECT_TRUE(Contains(events, Event("Ins_Retry", "CheckEnvironment"))) << testing::PrintToString(events);
  // The second check runs with the retry flag until its result has come.
  EXPECT_EQ(CountOf(events, "Ins_Env|"), 2u);
  EXPECT_TRUE(Contains(events, Event("Ins_Env", kEnvCheckMessage) + "|retry")) << testing::PrintToString(events);
  EXPECT_TRUE(Contains(events, Event("Ins_Env", kEnvCheckMessage)));
}

// Leaving during the install: OK in the quit box stops the install (here in the middle of a
// package download that crawls) and ends the program. The caption does nothing on a double click.
TEST_F(ProgramTest, QuittingDuringTheInstallStopsIt) {
  REQUIRE_PEER(TlsServerUrl("QOR_TEST_TLSPEER_PORT"), "QOR_TEST_TLSPEER_PORT");
  PointAt(kReleaseTaskFile, TlsServerUrl("QOR_TEST_TLSPEER_PORT") + "/drip");
  Start();
  WaitForQuickPage();
  RECT before{};
  GetWindowRect(m_window, &before);
  Click(m_window, kTitle, 2);
  RECT after{};
  GetWindowRect(m_window, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  EXPECT_FALSE(IsZoomed(m_window));

  Click(m_window, kAgreeBox);
  Click(m_window, kNext);
  ASSERT_TRUE(WaitForPage(3));
  Click(m_window, kClose);
  ASSERT_TRUE(WaitForBox()) << Log();
  ASSERT_TRUE(AnswerBox(kBoxOk));
  EXPECT_EQ(ExitCode(), 0) << Log();
  const std::vector<std::string> events = Events();
  EXPECT_TRUE(Contains(events, Event("Ins_Close", kUserCloseMessage)));
  EXPECT_EQ(CountOf(events, "Ins_Quit|mini|"), 1u) << testing::PrintToString(events);
  EXPECT_EQ(CountOf(events, "Ins_End|"), 0u);
  const std::string log = Log();
  EXPECT_NE(log.find("MiniWindow::closeMainFrameCallBack User cancel install"), std::string::npos);
  EXPECT_NE(log.find("MiniWindowTask::MiniInstall stopped"), std::string::npos) << log;
}

// A crash of the program (made from outside: a thread started in it at an address that is not
// code) writes a dump into the Report folder and reports the crash.
TEST_F(ProgramTest, ACrashWritesADumpAndIsReported) {
  const std::wstring report = m_bin + L"\\Report";
  MakeFolder(report);
  Start();
  WaitForQuickPage();
  DWORD threadId = 0;
  const ScopedKernelHandle thread(CreateRemoteThread(
      m_process.get(), nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(static_cast<uintptr_t>(0x10)), nullptr, 0,
      &threadId));
  ASSERT_TRUE(thread) << GetLastError();
  EXPECT_EQ(ExitCode(), 0) << Log();
  std::vector<FolderEntry> dumps;
  ListFolderW(report, dumps);
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_NE(dumps[0].path.find(L" QORMiniSetup.exe.dmp"), std::wstring::npos) << WideToUtf8(dumps[0].path);
  const std::vector<std::string> events = Events();
  EXPECT_EQ(CountOf(events, "setup_crash|mini|"), 1u) << testing::PrintToString(events);
}

// An installer runs from the Downloads folder, where anything could be planted: DLLs named like the
// program's imports beside it are never loaded, through the whole check (TLS included).
TEST_F(ProgramTest, DllsPlantedBesideTheProgramAreNotLoaded) {
  const wchar_t* const imports[] = {L"gdiplus", L"iphlpapi", L"userenv", L"crypt32", L"bcrypt", L"comctl32",
                                    L"dbghelp", L"version",  L"winhttp", L"secur32", L"ncrypt"};
  for (const wchar_t* name : imports) {
    ASSERT_TRUE(
        CopyFileW((GetModuleFolderW() + L"planted.dll").c_str(), (m_bin + L"\\" + name + L".dll").c_str(), FALSE));
  }
  Start();
  // The check fetches the task file over TLS, which loads the crypto libraries.
  WaitForQuickPage();
  for (const wchar_t* name : imports) {
    EXPECT_FALSE(Exists(m_bin + L"\\" + name + L".dll.loaded")) << WideToUtf8(name);
  }
}

TEST_F(ProgramTest, ASecondInstanceEndsQuietly) {
  Start();
  const ULONGLONG start = GetTickCount64();
  const ScopedKernelHandle secondProcess = Launch();
  ASSERT_TRUE(secondProcess);
  ASSERT_EQ(WaitForSingleObject(secondProcess.get(), kStepMs), WAIT_OBJECT_0);
  const ULONGLONG took = GetTickCount64() - start;
  DWORD exitCode = 1;
  GetExitCodeProcess(secondProcess.get(), &exitCode);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_GE(took, 2900u);
  // Still only the first instance's window.
  int windows = 0;
  for (HWND w = FindWindowW(kWindowClass, nullptr); w != nullptr;
       w = FindWindowExW(nullptr, w, kWindowClass, nullptr)) {
    ++windows;
  }
  EXPECT_EQ(windows, 1);
}

}  // namespace
