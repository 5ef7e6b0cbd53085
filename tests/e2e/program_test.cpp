// The program itself: QORMiniSetup.exe started from a folder of its own with the override file
// beside it, driven with mouse messages at the skin's positions, against the release server and
// the event collector.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "product_machine.h"
#include "registry_test_support.h"
#include "tasks/mini_init_task.h"
#include "temp_folder.h"
#include "test_http_server.h"
#include "util/file_utils.h"
#include "util/json_utils.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"

namespace {

constexpr wchar_t kWindowClass[] = L"VODozUvozizazod";
constexpr DWORD kStepMs = 60000;
// Client positions of the controls on the 820 x 568 window (20 of shadow margin, 43 of title bar).
constexpr POINT kAgreeBox = {70, 506};
constexpr POINT kFirstInstall = {718, 506};
constexpr POINT kFinish = {410, 452};
// The retry button of the failure page sits where the finish button does.
constexpr POINT kRetry = kFinish;

// A click the way the system delivers one: move, press, release.
void Click(HWND window, POINT at) {
  const LPARAM where = MAKELPARAM(at.x, at.y);
  PostMessageW(window, WM_MOUSEMOVE, 0, where);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
  PostMessageW(window, WM_LBUTTONUP, 0, where);
  Sleep(300);
}

// The events the collector received after mark (its count of events then), as "type|message",
// with "|retry" appended to those that carry the retry flag.
std::vector<std::string> EventsAfter(Json::ArrayIndex mark) {
  const Json::Value requests = RequestsWith("/collector");
  std::vector<std::string> rows;
  for (Json::ArrayIndex i = mark; i < requests.size(); ++i) {
    const Json::Value event = ParseJson(requests[i]["body"].asString());
    rows.push_back(event["msgtype"].asString() + "|" + event["setup_msg"].asString() +
                   (event["setup_retry"].asString() == "true" ? "|retry" : ""));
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
    const std::string release = TlsServerUrl("QOR_TEST_HTTPS_PORT") + "/release/";
    WriteBytes(m_bin + L"\\RPAInstallConfig.ini", "[InstallINFO]\r\nTaskUrl=" + release +
                                                      "RPA_Setup_Mini_Data_en.task\r\nDwUrl_x64=" + release +
                                                      "RPASetupData_x64.rbz\r\n");
    DeleteFileW(m_taskFile.c_str());
    m_install = L"D:\\Program Files (x86)\\QOR";
    RemoveTree(m_install);
    m_eventMark = RequestsWith("/collector").size();
  }
  void TearDown() override {
    if (m_process) {
      TerminateProcess(m_process.get(), 1);
      WaitForSingleObject(m_process.get(), kStepMs);
    }
    product::CleanMachine();
    RemoveTree(m_install);
    DeleteFileW(m_taskFile.c_str());
    TempFolderTest::TearDown();
  }
  // The override file names a task file the release server does not have.
  void BreakTaskFile() {
    const std::string release = TlsServerUrl("QOR_TEST_HTTPS_PORT") + "/release/";
    WriteBytes(m_bin + L"\\RPAInstallConfig.ini", "[InstallINFO]\r\nTaskUrl=" + release + "missing.task\r\n");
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
  void Start() {
    m_process = Launch();
    ASSERT_TRUE(m_process);
  }
  // The wizard's window of the started program.
  HWND Window() {
    HWND window = nullptr;
    WaitUntil([&] { return (window = FindWindowW(kWindowClass, nullptr)) != nullptr; }, kStepMs);
    return window;
  }
  std::string Log() {
    std::vector<FolderEntry> days;
    ListFolderW(m_bin + L"\\Logs", days);
    return days.empty() ? std::string() : ReadBytes(days.back().path + L"\\QORMiniSetup.log");
  }

  std::wstring m_bin;
  std::wstring m_program;
  std::wstring m_install;
  std::wstring m_taskFile = GetMiniTaskFilePath();
  Json::ArrayIndex m_eventMark = 0;
  ScopedKernelHandle m_process;
  regtest::KeyGuard m_keys{product::InstallKeys()};
};

TEST_F(ProgramTest, AQuickInstallThroughTheWizard) {
  Start();
  const HWND window = Window();
  ASSERT_NE(window, nullptr);
  // The check downloads the task file; then the quick page with the drive list.
  ASSERT_TRUE(WaitUntil([&] { return FileExistsW(m_taskFile); }, kStepMs));
  Sleep(1500);
  // Install stays off until the agreement is ticked.
  Click(window, kFirstInstall);
  Click(window, kAgreeBox);
  Click(window, kFirstInstall);
  ASSERT_TRUE(WaitUntil(
      [&] { return Contains(EventsAfter(m_eventMark), "Ins_End|\xE5\xAE\x89\xE8\xA3\x85\xE5\xAE\x8C\xE6\x88\x90"); },
      120000))
      << Log();
  EXPECT_TRUE(FileExistsW(m_install + L"\\Studio\\QORStudio.exe"));
  EXPECT_EQ(product::RegText(L"SOFTWARE\\VUD2020", L"RPAPath"), m_install);
  // The extension and driver helpers were started after the finish page was shown.
  for (const wchar_t* helper : {L"\\QORSetupPlugin.exe", L"\\Plugin\\Com.Velmora.Driver.WinIO\\QORServiceWinio.exe"}) {
    EXPECT_TRUE(WaitUntil([&] { return Exists(m_install + helper + L".started"); }, kStepMs)) << WideToUtf8(helper);
  }
  // The finish button starts the designer and ends the program.
  Sleep(1000);
  Click(window, kFinish);
  ASSERT_EQ(WaitForSingleObject(m_process.get(), kStepMs), WAIT_OBJECT_0) << Log();
  DWORD exitCode = 1;
  GetExitCodeProcess(m_process.get(), &exitCode);
  EXPECT_EQ(exitCode, 0u);
  m_process.reset();
  EXPECT_TRUE(WaitUntil([&] { return Exists(m_install + L"\\Studio\\QORStudio.exe.started"); }, kStepMs));
  const std::string log = Log();
  EXPECT_NE(log.find("[wWinMain] end"), std::string::npos) << log;
  const std::vector<std::string> events = EventsAfter(m_eventMark);
  EXPECT_TRUE(Contains(
      events,
      "Ins_Init|\xE5\x88\x9D\xE5\xA7\x8B\xE5\x8C\x96Mini\xE5\x8C\x85\xE5\xAE\x89\xE8\xA3\x85\xE7\x95\x8C\xE9\x9D\xA2"));
  EXPECT_TRUE(Contains(events, "Ins_RunStudio|\xE7\xAB\x8B\xE5\x8D\xB3\xE4\xBD\x93\xE9\xAA\x8C"));
}

TEST_F(ProgramTest, AFailedCheckIsRetriedFromTheFailurePage) {
  BreakTaskFile();
  Start();
  const HWND window = Window();
  ASSERT_NE(window, nullptr);
  // Three attempts, then the failure page.
  ASSERT_TRUE(WaitUntil([&] { return CountOf(EventsAfter(m_eventMark), "setup_error|") == 1; }, kStepMs));
  Sleep(1000);
  Click(window, kRetry);
  ASSERT_TRUE(WaitUntil([&] { return CountOf(EventsAfter(m_eventMark), "setup_error|") == 2; }, kStepMs));
  const std::vector<std::string> events = EventsAfter(m_eventMark);
  EXPECT_TRUE(Contains(events, "Ins_Retry|CheckEnvironment")) << testing::PrintToString(events);
  // The second check runs with the retry flag until its result has come.
  EXPECT_EQ(CountOf(events, "Ins_Env|"), 2u);
  size_t retried = 0;
  for (const std::string& row : events)
    retried += row.rfind("Ins_Env|", 0) == 0 && row.size() > 6 && row.substr(row.size() - 6) == "|retry";
  EXPECT_EQ(retried, 1u) << testing::PrintToString(events);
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
  ASSERT_NE(Window(), nullptr);
  // The check fetches the task file over TLS, which loads the crypto libraries.
  ASSERT_TRUE(WaitUntil([&] { return FileExistsW(m_taskFile); }, kStepMs)) << Log();
  Sleep(1500);
  for (const wchar_t* name : imports) {
    EXPECT_FALSE(Exists(m_bin + L"\\" + name + L".dll.loaded")) << WideToUtf8(name);
  }
}

TEST_F(ProgramTest, ASecondInstanceEndsQuietly) {
  Start();
  ASSERT_NE(Window(), nullptr);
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
