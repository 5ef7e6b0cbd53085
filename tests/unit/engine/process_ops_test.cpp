// Tests of the process operations: command-line rules as tables, kills, starts and regsvr32 runs
// against the stub program and the test COM server.
#include "engine/process_ops.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "stop_request.h"
#include "temp_folder.h"
#include "util/file_utils.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"

namespace {

constexpr DWORD kWaitTimeoutMs = 15000;
constexpr wchar_t kRecordVariable[] = L"QOR_STUB_RECORD";

TEST(ImageNameMatchesTest, ComparesWholeNamesIgnoringCase) {
  struct Case {
    const char* name;
    const wchar_t* snapshot;
    const wchar_t* image;
    bool matches;
  };
  const Case cases[] = {
      {"same", L"python.exe", L"python.exe", true},
      {"upper snapshot", L"PYTHON.EXE", L"python.exe", true},
      {"mixed", L"RPAStudio.exe", L"rpastudio.EXE", true},
      {"folder in the name", L"python.exe", L"\\Python\\python.exe", false},
      {"no extension", L"python.exe", L"python", false},
      {"longer name", L"pythonw.exe", L"python.exe", false},
      {"shorter name", L"ython.exe", L"python.exe", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ImageNameMatches(c.snapshot, c.image), c.matches) << c.name;
}

TEST(RunExeCommandLineTest, QuotesSpacesAndAppendsArguments) {
  const std::wstring at259(259, L'a');
  const std::wstring spaced257 = L"C:\\a b\\" + std::wstring(250, L'c');
  struct Case {
    const char* name;
    std::wstring program;
    std::wstring arguments;
    bool fits;
    std::wstring line;
  };
  const Case cases[] = {
      {"plain", L"C:\\QOR\\Studio.exe", L"", true, L"C:\\QOR\\Studio.exe"},
      {"plain with arguments", L"C:\\QOR\\Studio.exe", L"x", true, L"C:\\QOR\\Studio.exe x"},
      {"space, task arguments", L"C:\\Program Files\\QOR\\Studio.exe", L" /q", true,
       L"\"C:\\Program Files\\QOR\\Studio.exe\"  /q"},
      {"259 characters fit", at259, L"", true, at259},
      {"260 characters do not", at259 + L"a", L"", false, L""},
      {"quoted to 259 fits", spaced257, L"", true, L"\"" + spaced257 + L"\""},
      {"quoted to 260 does not", spaced257 + L"c", L"", false, L""},
      {"arguments up to 259", std::wstring(250, L'a'), std::wstring(8, L'b'), true,
       std::wstring(250, L'a') + L" " + std::wstring(8, L'b')},
      {"arguments past 259", std::wstring(250, L'a'), std::wstring(9, L'b'), false, L""},
  };
  for (const Case& c : cases) {
    std::wstring line;
    EXPECT_EQ(BuildRunExeCommandLine(c.program, c.arguments, line), c.fits) << c.name;
    EXPECT_EQ(line, c.line) << c.name;
  }
}

TEST(RegSvrCommandLineTest, FormatsWithinTheBuffer) {
  struct Case {
    const char* name;
    std::string path;
    bool unregister;
    bool fits;
    std::string line;
  };
  const std::string path257 = "C:\\" + std::string(254, 'd');
  const std::string path254 = "C:\\" + std::string(251, 'd');
  const Case cases[] = {
      {"register", "C:\\Program Files\\QOR\\x.dll", false, true, "Regsvr32 /s \"C:\\Program Files\\QOR\\x.dll\""},
      {"unregister", "C:\\QOR\\x.dll", true, true, "Regsvr32 /s /u \"C:\\QOR\\x.dll\""},
      {"register at 271 bytes", path257, false, true, "Regsvr32 /s \"" + path257 + "\""},
      {"register at 272 bytes", path257 + "d", false, false, ""},
      {"unregister at 271 bytes", path254, true, true, "Regsvr32 /s /u \"" + path254 + "\""},
      {"unregister at 272 bytes", path254 + "d", true, false, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    EXPECT_EQ(BuildRegSvrCommandLine(c.path, c.unregister, line), c.fits) << c.name;
    EXPECT_EQ(line, c.line) << c.name;
  }
}

TEST(LaunchCommandLineTest, AlwaysOneSpaceBeforeTheArguments) {
  EXPECT_EQ(BuildLaunchCommandLine(L"C:\\Program Files\\QOR\\Setup.exe", L"--install"),
            L"\"C:\\Program Files\\QOR\\Setup.exe\" --install");
  EXPECT_EQ(BuildLaunchCommandLine(L"C:\\QOR\\Setup.exe", L""), L"C:\\QOR\\Setup.exe ");
}

TEST(LaunchShowCommandTest, ShowsMinimisesOrHides) {
  struct Case {
    int mode;
    WORD show;
  };
  const Case cases[] = {{0, SW_HIDE}, {1, SW_SHOW}, {2, SW_MINIMIZE}, {3, SW_HIDE}, {-1, SW_HIDE}};
  for (const Case& c : cases) EXPECT_EQ(LaunchShowCommand(c.mode), c.show) << c.mode;
}

// Handles of the running processes with this image name (any case).
std::vector<ScopedKernelHandle> OpenProcessesNamed(const std::wstring& imageName) {
  std::vector<ScopedKernelHandle> processes;
  ScopedKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  if (!snapshot || !Process32FirstW(snapshot.get(), &entry)) return processes;
  do {
    if (_wcsicmp(entry.szExeFile, imageName.c_str()) != 0) continue;
    ScopedKernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
    if (process) processes.push_back(std::move(process));
  } while (Process32NextW(snapshot.get(), &entry));
  return processes;
}

class ProcessOpsTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    m_record = Path(L"record.txt");
    ASSERT_TRUE(SetEnvironmentVariableW(kRecordVariable, m_record.c_str()));
  }

  void TearDown() override {
    SetEnvironmentVariableW(kRecordVariable, nullptr);
    // Stubs the test left running hold their files open.
    for (const std::wstring& name : m_stubNames) EndAll(name);
    // A regsvr32 still running holds the test DLL.
    EXPECT_TRUE(WaitUntil([] { return OpenProcessesNamed(L"regsvr32.exe").empty(); }, kWaitTimeoutMs));
    TempFolderTest::TearDown();
  }

  // Copies the stub program to the path (folders created) under its file name.
  void PlaceStub(const std::wstring& path) {
    CreateDirectoryTree(GetDirectoryPartW(path.c_str()).c_str());
    ASSERT_TRUE(CopyFileW((GetModuleFolderW() + L"stub_program.exe").c_str(), path.c_str(), FALSE)) << GetLastError();
    m_stubNames.push_back(GetFileNamePartW(path.c_str()));
  }

  ScopedKernelHandle Start(const std::wstring& path) {
    std::wstring commandLine = L"\"" + path + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    EXPECT_TRUE(
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        << GetLastError();
    if (info.hThread != nullptr) CloseHandle(info.hThread);
    return ScopedKernelHandle(info.hProcess);
  }

  static void EndAll(const std::wstring& imageName) {
    for (ScopedKernelHandle& process : OpenProcessesNamed(imageName)) {
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), kWaitTimeoutMs);
    }
  }

  // The file's content once it has `lines` lines, or what it has at the timeout.
  static std::string WaitForLines(const std::wstring& path, size_t lines) {
    std::string content;
    WaitUntil(
        [&] {
          content = ReadBytes(path);
          return static_cast<size_t>(std::count(content.begin(), content.end(), '\n')) >= lines;
        },
        kWaitTimeoutMs);
    return content;
  }

  std::wstring m_record;
  std::vector<std::wstring> m_stubNames;
};

TEST_F(ProcessOpsTest, KillEndsEveryInstanceByImageNameInAnyFolderAndCase) {
  ASSERT_NO_FATAL_FAILURE(PlaceStub(Path(L"Studio\\RPAStudio.exe")));
  ASSERT_NO_FATAL_FAILURE(PlaceStub(Path(L"Other\\deeper\\RPAStudio.exe")));
  ASSERT_NO_FATAL_FAILURE(PlaceStub(Path(L"Studio\\RPAStudioHelper.exe")));
  ScopedKernelHandle first = Start(Path(L"Studio\\RPAStudio.exe"));
  ScopedKernelHandle second = Start(Path(L"Other\\deeper\\RPAStudio.exe"));
  ScopedKernelHandle bystander = Start(Path(L"Studio\\RPAStudioHelper.exe"));
  ASSERT_TRUE(first && second && bystander);
  ASSERT_TRUE(WaitForLines(m_record, 3).size() > 0);

  EXPECT_TRUE(CProcessOps::DoKillEXE(L"rpastudio.EXE"));
  for (HANDLE process : {first.get(), second.get()}) {
    ASSERT_EQ(WaitForSingleObject(process, kWaitTimeoutMs), WAIT_OBJECT_0);
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 0u);
  }
  EXPECT_EQ(WaitForSingleObject(bystander.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(ProcessOpsTest, KillOfANameNotRunningSucceedsAndOfNoNameFails) {
  EXPECT_TRUE(CProcessOps::DoKillEXE(L"QorNotRunning" + std::to_wstring(GetCurrentProcessId()) + L".exe"));
  EXPECT_FALSE(CProcessOps::DoKillEXE(L""));
}

TEST_F(ProcessOpsTest, RunExeQuotesAPathWithSpacesAndKeepsTheArgumentsAsGiven) {
  const std::wstring program = Path(L"with space\\QorStub.exe");
  ASSERT_NO_FATAL_FAILURE(PlaceStub(program));
  EXPECT_TRUE(CProcessOps::DoRunExe(program, L" /q"));
  EXPECT_EQ(WaitForLines(m_record, 1), "\"" + WideToUtf8(program) + "\"  /q\n");
}

TEST_F(ProcessOpsTest, RunExeFailsForNothingMissingOrTooLong) {
  const std::wstring program = Path(L"QorStub.exe");
  ASSERT_NO_FATAL_FAILURE(PlaceStub(program));
  EXPECT_FALSE(CProcessOps::DoRunExe(L"", L""));
  EXPECT_FALSE(CProcessOps::DoRunExe(Path(L"missing.exe"), L""));
  EXPECT_FALSE(CProcessOps::DoRunExe(program, L" " + std::wstring(kRunExeCommandLineChars, L'x')));
  EXPECT_TRUE(OpenProcessesNamed(L"QorStub.exe").empty());
}

TEST_F(ProcessOpsTest, RegSvrAndUnRegSvrCallTheServerThroughRegsvr32) {
  const std::wstring dll = Path(L"com server\\com_server.dll");
  CreateDirectoryTree(Path(L"com server").c_str());
  ASSERT_TRUE(CopyFileW((GetModuleFolderW() + L"com_server.dll").c_str(), dll.c_str(), FALSE)) << GetLastError();

  EXPECT_TRUE(CProcessOps::DoRegSvr(dll));
  EXPECT_EQ(WaitForLines(dll + L".log", 1), "register\n");
  // The system's regsvr32 of this program's bitness loaded the server: a 32-bit program on 64-bit
  // Windows starts the one in SysWOW64 (the file system redirection of System32).
  std::string loader = WaitForLines(dll + L".loader", 1);
  std::transform(loader.begin(), loader.end(), loader.begin(), [](unsigned char c) { return std::tolower(c); });
  BOOL wow64 = FALSE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  const std::string expected = std::string(wow64 ? "\\syswow64\\" : "\\system32\\") + "regsvr32.exe " +
                               std::to_string(sizeof(void*) * 8) + "\n";
  EXPECT_NE(loader.find(expected), std::string::npos) << loader;
  EXPECT_TRUE(CProcessOps::DoUnRegSvr(dll));
  EXPECT_EQ(WaitForLines(dll + L".log", 2), "register\nunregister\n");
}

// A registration that takes longer than a second (a cold start, or a 32-bit regsvr32 handing a
// 64-bit server on) is waited for, not ended halfway.
TEST_F(ProcessOpsTest, RegSvrWaitsForASlowRegistrationToEnd) {
  const std::wstring dll = Path(L"com_server.dll");
  ASSERT_TRUE(CopyFileW((GetModuleFolderW() + L"com_server.dll").c_str(), dll.c_str(), FALSE)) << GetLastError();
  ASSERT_TRUE(WriteWholeFile(dll + L".slow", ""));

  EXPECT_TRUE(CProcessOps::DoRegSvr(dll));
  std::string recorded;
  ReadWholeFile(dll + L".log", recorded);
  EXPECT_EQ(recorded, "register\n");
  EXPECT_TRUE(OpenProcessesNamed(L"regsvr32.exe").empty());
}

TEST_F(ProcessOpsTest, RegSvrRunsTheSystemRegsvr32NotOneInTheCurrentFolder) {
  const std::wstring dll = Path(L"com_server.dll");
  ASSERT_TRUE(CopyFileW((GetModuleFolderW() + L"com_server.dll").c_str(), dll.c_str(), FALSE)) << GetLastError();
  ASSERT_NO_FATAL_FAILURE(PlaceStub(Path(L"Regsvr32.exe")));
  wchar_t previous[MAX_PATH] = {};
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(m_folder.c_str()));

  const bool registered = CProcessOps::DoRegSvr(dll);
  SetCurrentDirectoryW(previous);
  EXPECT_TRUE(registered);
  EXPECT_EQ(WaitForLines(dll + L".log", 1), "register\n");
  EXPECT_FALSE(Exists(m_record)) << "the planted Regsvr32.exe ran";
}

TEST_F(ProcessOpsTest, RegSvrOfAMissingFileRunsNothing) {
  const std::wstring missing = Path(L"missing.dll");
  EXPECT_FALSE(CProcessOps::DoRegSvr(missing));
  EXPECT_FALSE(CProcessOps::DoUnRegSvr(missing));
  EXPECT_FALSE(CProcessOps::DoRegSvr(L""));
  EXPECT_FALSE(Exists(missing + L".log"));
}

// On a worker asked to stop, the operations do not wait out their pauses: each fails at once with
// its line, and what it started goes on. No regsvr32 is ended, and a kill ends one process of the
// name, not the others.
TEST_F(ProcessOpsTest, AStopRequestCutsThePausesShortAsAFailure) {
  const std::wstring registered = Path(L"r\\com_server.dll");
  const std::wstring unregistered = Path(L"u\\com_server.dll");
  for (const std::wstring& dll : {registered, unregistered}) {
    CreateDirectoryTree(GetDirectoryPartW(dll.c_str()).c_str());
    ASSERT_TRUE(CopyFileW((GetModuleFolderW() + L"com_server.dll").c_str(), dll.c_str(), FALSE)) << GetLastError();
  }
  ASSERT_NO_FATAL_FAILURE(PlaceStub(Path(L"a\\QorStopStub.exe")));
  ASSERT_NO_FATAL_FAILURE(PlaceStub(Path(L"b\\QorStopStub.exe")));
  ScopedKernelHandle first = Start(Path(L"a\\QorStopStub.exe"));
  ScopedKernelHandle second = Start(Path(L"b\\QorStopStub.exe"));
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(WaitForLines(m_record, 2).size() > 0);

  const struct {
    const char* name;
    std::function<bool()> operation;
    size_t killLines;  // "[CPubInst::DoKillEXE]" lines it writes
  } cases[] = {
      {"DoRegSvr", [&] { return CProcessOps::DoRegSvr(registered); }, 0},
      {"DoUnRegSvr", [&] { return CProcessOps::DoUnRegSvr(unregistered); }, 0},
      {"DoKillEXE", [] { return CProcessOps::DoKillEXE(L"QorStopStub.exe"); }, 1},
  };
  for (const auto& c : cases) {
    LogCapture log;
    bool done = true;
    {
      StopRequestedHere stopping;
      done = c.operation();
    }
    EXPECT_FALSE(done) << c.name;
    EXPECT_TRUE(log.Has(std::string("WARN [CPubInst::") + c.name + "] stopped")) << c.name << "\n" << log.Dump();
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("NOTICE [CPubInst::DoKillEXE]", 0) == 0; }),
              static_cast<std::ptrdiff_t>(c.killLines))
        << c.name << "\n"
        << log.Dump();
  }
  // The two regsvr32 runs went ahead; one stub of the two was ended.
  EXPECT_EQ(WaitForLines(registered + L".log", 1), "register\n");
  EXPECT_EQ(WaitForLines(unregistered + L".log", 1), "unregister\n");
  EXPECT_TRUE(WaitUntil([] { return OpenProcessesNamed(L"QorStopStub.exe").size() == 1; }, kWaitTimeoutMs));
}

TEST_F(ProcessOpsTest, CreateProcessHandleWaitStartsWithoutWaiting) {
  const std::wstring program = Path(L"with space\\QorStub.exe");
  ASSERT_NO_FATAL_FAILURE(PlaceStub(program));
  EXPECT_EQ(CPubFun::DoCreateProcessHandle_Wait(program, L"--install x", 0), 1);
  EXPECT_EQ(WaitForLines(m_record, 1), "\"" + WideToUtf8(program) + "\" --install x\n");
  EXPECT_EQ(CPubFun::DoCreateProcessHandle_Wait(Path(L"missing.exe"), L"", 0), 255);
}

// A program started with handle inheritance that runs on after the installer must not hold the
// installer's standard output: a deployment tool reading it through a pipe waits for its end.
TEST_F(ProcessOpsTest, AStartedProgramHoldsNoneOfTheStandardHandles) {
  const std::wstring program = Path(L"QorPipeStub.exe");
  ASSERT_NO_FATAL_FAILURE(PlaceStub(program));
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
  ScopedKernelHandle reader(readEnd);
  ScopedKernelHandle writer(writeEnd);
  const HANDLE standardOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  ASSERT_TRUE(SetStdHandle(STD_OUTPUT_HANDLE, writer.get()));
  const int started = CPubFun::DoCreateProcessHandle_Wait(program, L"--install", 0);
  SetStdHandle(STD_OUTPUT_HANDLE, standardOutput);
  ASSERT_EQ(started, 1);
  ASSERT_EQ(WaitForLines(m_record, 1), WideToUtf8(program) + " --install\n");

  writer.reset();
  EXPECT_TRUE(WaitUntil(
      [&] {
        DWORD available = 0;
        return !PeekNamedPipe(reader.get(), nullptr, 0, nullptr, &available, nullptr) &&
               GetLastError() == ERROR_BROKEN_PIPE;
      },
      kWaitTimeoutMs))
      << "the started program holds the pipe open";
  EXPECT_EQ(OpenProcessesNamed(L"QorPipeStub.exe").size(), 1u) << "the program runs on";
}

}  // namespace
