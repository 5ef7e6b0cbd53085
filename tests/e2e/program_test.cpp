// The program itself: QORMiniSetup.exe started from a folder of its own with the override file
// beside it, against the release server and the event collector, used the way a person uses it:
// clicks and keys through the system's input queue, and what the screen shows over its window.
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "product_machine.h"
#include "registry_test_support.h"
#include "release_files.h"
#include "tasks/event_messages.h"
#include "tasks/mini_init_task.h"
#include "telemetry/device_info.h"
#include "temp_folder.h"
#include "test_http_server.h"
#include "util/file_utils.h"
#include "util/json_utils.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"
#include "wizard_screen.h"

namespace {

using namespace wizard;

constexpr wchar_t kWindowClass[] = L"VODozUvozizazod";
constexpr DWORD kStepMs = 60000;
constexpr DWORD kInstallMs = 180000;
constexpr char kMini[] = "|mini|";

// The events of the programs started since mark (the collector's count of events then), as
// "type|setup type|message", with "|retry" appended to those that carry the retry flag. A program
// is known by its session, opened with the window's first event; events of other test programs
// reporting at the same time are left out.
std::vector<std::string> EventsAfter(Json::ArrayIndex mark) {
  const Json::Value requests = RequestsWith("/collector");
  std::vector<Json::Value> events;
  std::set<std::string> sessions;
  for (Json::ArrayIndex i = mark; i < requests.size(); ++i) {
    events.push_back(ParseJson(requests[i]["body"].asString()));
    const Json::Value& event = events.back();
    if (event["msgtype"].asString() == "Ins_Init" && event["setup_msg"].asString() == kWindowInitMessage) {
      sessions.insert(event["session_id"].asString());
    }
  }
  std::vector<std::string> rows;
  for (const Json::Value& event : events) {
    if (sessions.count(event["session_id"].asString()) == 0) continue;
    rows.push_back(event["msgtype"].asString() + "|" + event["setup_type"].asString() + "|" +
                   event["setup_msg"].asString() + (event["setup_retry"].asString() == "true" ? "|retry" : ""));
  }
  return rows;
}

size_t CountOf(const std::vector<std::string>& rows, const std::string& prefix) {
  size_t count = 0;
  for (const std::string& row : rows) count += row.rfind(prefix, 0) == 0;
  return count;
}

bool Contains(const std::vector<std::string>& rows, const std::string& row) {
  for (const std::string& r : rows) {
    if (r == row) return true;
  }
  return false;
}

std::string Event(const char* type, const char* message) { return std::string(type) + kMini + message; }

class ProgramTest : public TempFolderTest {
 protected:
  void SetUp() override {
    REQUIRE_PEER(TlsServerUrl("QOR_TEST_HTTPS_PORT"), "QOR_TEST_HTTPS_PORT");
    REQUIRE_TEST_SERVER();
    TempFolderTest::SetUp();
    product::CleanMachine();
    // The installer's folder: the program and the override file naming the release server.
    m_bin = Path(L"Downloads");
    MakeFolder(m_bin);
    m_program = m_bin + L"\\QORMiniSetup.exe";
    ASSERT_TRUE(CopyFileW((GetModuleFolderW() + L"QORMiniSetup.exe").c_str(), m_program.c_str(), FALSE));
    PointAt(kReleaseTaskFile, "RPASetupData_x64.rbz");
    DeleteFileW(m_taskFile.c_str());
    for (const std::wstring& folder : m_installs) RemoveTree(folder);
    m_eventMark = RequestsWith("/collector").size();
  }
  void TearDown() override {
    if (m_process) {
      TerminateProcess(m_process.get(), 1);
      WaitForSingleObject(m_process.get(), kStepMs);
    }
    product::CleanMachine();
    for (const std::wstring& folder : m_installs) RemoveTree(folder);
    DeleteFileW((ReleaseFolder() + L"program.task").c_str());
    DeleteFileW(m_taskFile.c_str());
    TempFolderTest::TearDown();
  }
  // The override file names the task file and the 64-bit package: files of the release server, or
  // addresses of their own.
  void PointAt(const std::string& taskFile, const std::string& package) {
    auto url = [](const std::string& file) { return file.rfind("https://", 0) == 0 ? file : ReleaseUrl(file); };
    WriteBytes(m_bin + L"\\RPAInstallConfig.ini",
               "[InstallINFO]\r\nTaskUrl=" + url(taskFile) + "\r\nDwUrl_x64=" + url(package) + "\r\n");
  }
  // Starts the program from its folder; an empty handle (with a failure) when it cannot.
  ScopedKernelHandle Launch() {
    std::wstring command = L"\"" + m_program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, m_bin.c_str(), &startup,
                        &process)) {
      ADD_FAILURE() << "cannot start " << WideToUtf8(m_program);
      return ScopedKernelHandle();
    }
    CloseHandle(process.hThread);
    return ScopedKernelHandle(process.hProcess);
  }
  // Starts the program and waits for its window.
  void Start() {
    m_process = Launch();
    ASSERT_TRUE(m_process);
    ASSERT_TRUE(WaitUntil([&] { return (m_window = FindWindowW(kWindowClass, nullptr)) != nullptr; }, kStepMs));
  }
  // The test's name and the process, so that a repeated run keeps its own pictures.
  static std::wstring TestName() {
    return Utf8ToWide(testing::UnitTest::GetInstance()->current_test_info()->name()) + L"-" +
           std::to_wstring(GetCurrentProcessId());
  }
  // Waits until the screen shows what test says (a failure keeps the window as an artifact).
  bool Shows(bool (*test)(const Shot&), DWORD timeoutMs = 3000) {
    if (WaitUntil([&] { return test(Shot(m_window)); }, timeoutMs)) return true;
    Keep(TestName() + L"-unexpected");
    return false;
  }
  // The page stays after an action that must not change it.
  bool Stays(int page) {
    Sleep(1000);
    return ShownPage(Shot(m_window)) == page;
  }
  // Waits for a page; when it does not come, what was shown instead is kept as an artifact.
  bool WaitForPage(int page, DWORD timeoutMs = kStepMs) {
    if (WaitUntil([&] { return ShownPage(Shot(m_window)) == page; }, timeoutMs)) return true;
    Keep(TestName() + L"-not-page-" + std::to_wstring(page));
    return false;
  }
  // The check's result: the quick page with its drive list.
  void WaitForQuickPage() {
    ASSERT_TRUE(WaitForPage(1)) << Log();
    Sleep(500);
  }
  // Waits for the message box; when it does not come, the window is kept as an artifact.
  bool WaitForBox() {
    if (WaitUntil([] { return ShownMessageBox() != nullptr; }, 5000)) return true;
    Keep(TestName() + L"-no-box");
    return false;
  }
  // Clicks a button of the message box; false when no box is shown.
  bool AnswerBox(POINT button) {
    const HWND box = ShownMessageBox();
    if (box == nullptr) return false;
    Click(box, button);
    return true;
  }
  // The program's exit code once it has ended by itself; -1 when it did not.
  int ExitCode(DWORD timeoutMs = kStepMs) {
    if (WaitForSingleObject(m_process.get(), timeoutMs) != WAIT_OBJECT_0) return -1;
    DWORD code = 1;
    GetExitCodeProcess(m_process.get(), &code);
    m_process.reset();
    return static_cast<int>(code);
  }
  std::vector<std::string> Events() { return EventsAfter(m_eventMark); }
  bool WaitForEvent(const std::string& row, DWORD timeoutMs = kStepMs) {
    return WaitUntil([&] { return Contains(Events(), row); }, timeoutMs);
  }
  std::string Log() {
    std::vector<FolderEntry> days;
    ListFolderW(m_bin + L"\\Logs", days);
    return days.empty() ? std::string() : ReadBytes(days.back().path + L"\\QORMiniSetup.log");
  }
  // Keeps what the screen shows over the window as an artifact of the user's language.
  void Keep(const std::wstring& name) {
    const std::wstring artifacts = GetModuleFolderW() + L"..\\artifacts";
    const std::wstring folder = artifacts + L"\\program-" + Utf8ToWide(GetUserLanguageCode());
    for (const std::wstring& made : {artifacts, folder}) CreateDirectoryW(made.c_str(), nullptr);
    EXPECT_TRUE(Shot(m_window).SavePng(folder + L"\\" + name + L".png")) << WideToUtf8(name);
  }

  std::wstring m_bin;
  std::wstring m_program;
  const std::wstring m_install = L"D:\\Program Files (x86)\\QOR";
  const std::vector<std::wstring> m_installs = {m_install, L"C:\\Program Files (x86)\\QOR"};
  std::wstring m_taskFile = GetMiniTaskFilePath();
  Json::ArrayIndex m_eventMark = 0;
  ScopedKernelHandle m_process;
  HWND m_window = nullptr;
  regtest::KeyGuard m_keys{product::InstallKeys()};
};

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
  // The focus order: minimise, close, quick, custom, agreement, agreement link, install.
  for (int i = 0; i < 5; ++i) Press(VK_TAB);
  Press(VK_SPACE);
  EXPECT_TRUE(Shows([](const Shot& shot) { return Ticked(shot, kAgreeBox); }));
  Press(VK_TAB);
  Press(VK_TAB);
  Press(VK_RETURN);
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
  const std::vector<std::string> failed = Events();
  EXPECT_EQ(CountOf(failed, "setup_error|"), 1u) << testing::PrintToString(failed);
  PointAt(kReleaseTaskFile, "RPASetupData_x64.rbz");
  Click(m_window, kRetry);
  ASSERT_TRUE(WaitForPage(4, kInstallMs)) << Log();
  EXPECT_TRUE(FileExistsW(m_install + L"\\Studio\\QORStudio.exe"));
  const std::vector<std::string> events = Events();
  EXPECT_TRUE(Contains(events, Event("Ins_Retry", "Install")));
  EXPECT_TRUE(Contains(events, Event("Ins_End", kInstallEndMessage) + "|retry")) << testing::PrintToString(events);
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
