// The program itself, QORMiniSetup.exe, started from a folder of its own with the override file
// beside it, against the release server and the event collector, and used the way a person uses
// it: clicks and keys through the system's input queue, and what the screen shows over its window.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "product_machine.h"
#include "registry_test_support.h"
#include "release_files.h"
#include "tasks/check_rules.h"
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

namespace e2e {

using namespace wizard;

inline constexpr wchar_t kWindowClass[] = L"VODozUvozizazod";
inline constexpr DWORD kStepMs = 60000;
inline constexpr DWORD kInstallMs = 180000;
inline constexpr char kMini[] = "|mini|";

// The events of the programs started since mark (the collector's count of events then), as
// "type|setup type|message", with "|retry" appended to those that carry the retry flag. A program
// is known by its session, opened with the window's first event; events of other test programs
// reporting at the same time are left out.
inline std::vector<std::string> EventsAfter(Json::ArrayIndex mark) {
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

inline size_t CountOf(const std::vector<std::string>& rows, const std::string& prefix) {
  size_t count = 0;
  for (const std::string& row : rows) count += row.rfind(prefix, 0) == 0;
  return count;
}

inline bool Contains(const std::vector<std::string>& rows, const std::string& row) {
  for (const std::string& r : rows) {
    if (r == row) return true;
  }
  return false;
}

inline std::string Event(const char* type, const char* message) { return std::string(type) + kMini + message; }

// The user's temporary folder, with its trailing backslash.
inline std::wstring TemporaryFolder() {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(folder);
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
  // Starts the program from its folder with the arguments; an empty handle (with a failure) when
  // it cannot. With output (an inheritable handle), the program's standard output and error are
  // that handle, as a deployment tool that reads the installer's output starts it; it is the one
  // handle the program inherits.
  ScopedKernelHandle Launch(const std::wstring& arguments = L"", HANDLE output = nullptr) {
    std::wstring command = L"\"" + m_program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    std::vector<char> attributeList;
    DWORD flags = 0;
    if (output != nullptr) {
      startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
      startup.StartupInfo.hStdOutput = output;
      startup.StartupInfo.hStdError = output;
      SIZE_T size = 0;
      InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
      attributeList.resize(size);
      startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeList.data());
      if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size) ||
          !UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &output,
                                     sizeof output, nullptr, nullptr)) {
        ADD_FAILURE() << "cannot name the inherited handle: " << GetLastError();
        return ScopedKernelHandle();
      }
      flags = EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, output != nullptr, flags, nullptr,
                                        m_bin.c_str(), &startup.StartupInfo, &process);
    const DWORD error = GetLastError();
    if (output != nullptr) DeleteProcThreadAttributeList(startup.lpAttributeList);
    if (!started) {
      ADD_FAILURE() << "cannot start " << WideToUtf8(m_program) << ": error " << error;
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
  // Ticks the agreement and starts a quick install with the keyboard alone, from the quick page:
  // the focus order is minimise, close, quick, custom, agreement, agreement link, install.
  void StartQuickInstallWithKeys() {
    for (int i = 0; i < 5; ++i) Press(VK_TAB);
    Press(VK_SPACE);
    EXPECT_TRUE(Shows([](const Shot& shot) { return Ticked(shot, kAgreeBox); }));
    Press(VK_TAB);
    Press(VK_TAB);
    Press(VK_RETURN);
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
  // Where the task file was kept between the check and the install before it stayed in memory: a
  // run leaves nothing there.
  std::wstring m_taskFile = TemporaryFolder() + TaskFileNameFor(Utf8ToWide(GetUserLanguageCode()));
  Json::ArrayIndex m_eventMark = 0;
  ScopedKernelHandle m_process;
  HWND m_window = nullptr;
  regtest::KeyGuard m_keys{product::InstallKeys()};
};

}  // namespace e2e
