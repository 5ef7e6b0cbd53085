// Process operations of the task engine: kill by image name, start programs, regsvr32 runs.
#include "engine/process_ops.h"

#include <tlhelp32.h>

#include <vector>

#include "engine/operation_stop.h"
#include "log/log.h"
#include "util/file_utils.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"
#include "util/thread_stop.h"

namespace {

constexpr char kRegSvrProgram[] = "Regsvr32";
constexpr wchar_t kRegSvrImageName[] = L"regsvr32.exe";

// The system folder in the ANSI code page, with a trailing backslash; empty when unknown.
std::string SystemFolderAnsi() {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return WideToAnsi(EnsureTrailingBackslashW(folder));
}

// Starts "Regsvr32 ..." from its narrow command line. The program is named by its full path in
// the system folder: a bare name would be searched in the installer's own folder first, where any
// downloaded file called Regsvr32.exe would then run with the installer's rights. False when
// nothing may run; otherwise true, with the started process in started (empty when the start
// failed, which is not checked, as the registration is not).
bool RunRegSvr(const std::wstring& dllPath, bool unregister, ScopedKernelHandle& started) {
  const char* operation = unregister ? "DoUnRegSvr" : "DoRegSvr";
  if (dllPath.empty() || !FileExistsW(dllPath)) return false;
  std::string commandLine;
  if (!BuildRegSvrCommandLine(WideToAnsi(dllPath), unregister, commandLine)) {
    LogError("[CPubInst::%s] command line too long, %s.", operation, WideToUtf8(dllPath).c_str());
    return false;
  }
  const std::string systemFolder = SystemFolderAnsi();
  if (systemFolder.empty()) return false;
  // The product's command begins with the bare program name; put the full path in its place.
  commandLine = "\"" + systemFolder + "regsvr32.exe\"" + commandLine.substr(sizeof(kRegSvrProgram) - 1);
  std::vector<char> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION info = {};
  if (::CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    ::CloseHandle(info.hThread);
    started.reset(info.hProcess);
  }
  return true;
}

}  // namespace

bool ImageNameMatches(const std::wstring& snapshotName, const std::wstring& imageName) {
  return EqualsIgnoreCaseW(snapshotName, imageName);
}

std::wstring QuoteSpaces(const std::wstring& path) {
  if (path.find(L' ') == std::wstring::npos) return path;
  return L"\"" + path + L"\"";
}

bool BuildRunExeCommandLine(const std::wstring& programPath, const std::wstring& arguments, std::wstring& commandLine) {
  std::wstring built = QuoteSpaces(programPath);
  if (!arguments.empty()) built += L" " + arguments;
  if (built.size() >= kRunExeCommandLineChars) return false;
  commandLine = std::move(built);
  return true;
}

bool BuildRegSvrCommandLine(const std::string& ansiDllPath, bool unregister, std::string& commandLine) {
  std::string built = std::string(kRegSvrProgram) + (unregister ? " /s /u \"" : " /s \"") + ansiDllPath + "\"";
  if (built.size() >= kRegSvrCommandLineBytes) return false;
  commandLine = std::move(built);
  return true;
}

std::wstring BuildLaunchCommandLine(const std::wstring& programPath, const std::wstring& arguments) {
  return QuoteSpaces(programPath) + L" " + arguments;
}

WORD LaunchShowCommand(int showMode) {
  switch (showMode) {
    case 1:
      return SW_SHOW;
    case 2:
      return SW_MINIMIZE;
    default:
      return SW_HIDE;
  }
}

bool CProcessOps::DoKillEXE(const std::wstring& imageName) {
  if (imageName.empty()) {
    LogError("[CPubInst::DoKillEXE] path is Empty.");
    return false;
  }
  ScopedKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) {
    LogError("[CPubInst::DoKillEXE] CreateToolhelp32Snapshot errorcode:%lu.", ::GetLastError());
    return false;
  }
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  if (!::Process32FirstW(snapshot.get(), &entry)) {
    LogError("[CPubInst::DoKillEXE] Process32First failed errorcode:%lu.", ::GetLastError());
    return false;
  }

  const std::string nameUtf8 = WideToUtf8(imageName);
  bool matched = false;
  bool result = false;
  do {
    if (!ImageNameMatches(entry.szExeFile, imageName)) continue;
    matched = true;
    ScopedKernelHandle process(::OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
    if (!process) {
      LogError("[CPubInst::DoKillEXE] DoKillEXE OpenProcess error(%lu).", ::GetLastError());
      continue;
    }
    result = ::TerminateProcess(process.get(), 0) != FALSE;
    // Termination is asynchronous; the pause lets the process release its files before the
    // next task touches them.
    const bool paused = SleepUnlessStopped(kKillPauseMs);
    process.reset();
    LogNotice("[CPubInst::DoKillEXE] DoKillEXE TerminateProcess %s.", nameUtf8.c_str());
    if (!paused) {
      LogOperationStopped("DoKillEXE");
      return false;
    }
  } while (::Process32NextW(snapshot.get(), &entry));

  if (!matched) {
    LogNotice("[CPubInst::DoKillEXE] not find Process named %s", nameUtf8.c_str());
    return true;
  }
  return result;
}

int EndProgramsRunningFrom(const std::wstring& path) {
  if (path.empty()) return 0;
  const std::wstring folder = path.back() == L'\\' ? path : path + L'\\';
  ScopedKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  int ended = 0;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == ::GetCurrentProcessId()) continue;
    ScopedKernelHandle process(
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
    if (!process) continue;
    wchar_t image[MAX_PATH * 2] = {};
    DWORD length = MAX_PATH * 2;
    if (!::QueryFullProcessImageNameW(process.get(), 0, image, &length)) continue;
    const std::wstring program(image, length);
    const bool inside = EqualsIgnoreCaseW(program, path) ||
                        (program.size() > folder.size() && EqualsIgnoreCaseW(program.substr(0, folder.size()), folder));
    if (!inside || !::TerminateProcess(process.get(), 0)) continue;
    ::WaitForSingleObject(process.get(), kKillPauseMs);
    LogNotice("[CPubInst::DoKillEXE] DoKillEXE TerminateProcess %s.", WideToUtf8(entry.szExeFile).c_str());
    ++ended;
  }
  return ended;
}

bool CProcessOps::DoRunExe(const std::wstring& programPath, const std::wstring& arguments) {
  if (programPath.empty()) return false;
  std::wstring commandLine;
  if (!BuildRunExeCommandLine(programPath, arguments, commandLine)) {
    LogError("[CPubInst::DoRunExe] command line too long, %s.", WideToUtf8(programPath).c_str());
    return false;
  }
  std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    LogError("[CPubInst::DoRunExe] CreateProcess failed, %lu, %s.", ::GetLastError(), WideToUtf8(commandLine).c_str());
    return false;
  }
  ScopedKernelHandle process(info.hProcess);
  ScopedKernelHandle thread(info.hThread);
  return true;
}

bool CProcessOps::DoRegSvr(const std::wstring& dllPath) {
  ScopedKernelHandle regsvr;
  if (!RunRegSvr(dllPath, false, regsvr)) return false;
  // Ended only once it has had its time: a regsvr32 that starts slowly (a cold start under load, or
  // a 32-bit one handing a 64-bit server on to the 64-bit one) is still registering after 1 s.
  if (!regsvr) return true;
  const ProcessWait waited = WaitForProcessUnlessStopped(regsvr.get(), kRegSvrWaitMs);
  if (waited == ProcessWait::kStopped) {
    LogOperationStopped("DoRegSvr");
    return false;
  }
  // A regsvr32 that shows an error box despite "/s" would wait for a click that never comes.
  if (waited == ProcessWait::kTimedOut) DoKillEXE(kRegSvrImageName);
  return true;
}

bool CProcessOps::DoUnRegSvr(const std::wstring& dllPath) {
  ScopedKernelHandle regsvr;
  if (!RunRegSvr(dllPath, true, regsvr)) return false;
  return PauseUnlessStopped("DoUnRegSvr", kUnRegSvrPauseMs);
}

void KeepStandardHandlesFromChildren() {
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
    // Not checked: a handle that is not a kernel object passes nothing on.
    ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    // Out of the start parameters too: a program started without inheritance and without a
    // console of its own is given the parent's standard handles by some systems (Wine duplicates
    // them into it). The run time keeps its own copy, so what the installer writes still goes there.
    ::SetStdHandle(which, nullptr);
  }
}

int CPubFun::DoCreateProcessHandle_Wait(const std::wstring& programPath, const std::wstring& arguments, int showMode) {
  // Some of these programs keep running after the installer; a deployment tool that reads the
  // installer's output waits until every holder of that pipe has closed it.
  KeepStandardHandlesFromChildren();
  const std::wstring commandLine = BuildLaunchCommandLine(programPath, arguments);
  std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = LaunchShowCommand(showMode);
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr, nullptr, &startup,
                        &info)) {
    LogDebug(
        "CPubFun::DoCreateProcessHandle_Wait,CreateProcess Fail,GetLastError=%lu,"
        "sCommandLine = %s",
        ::GetLastError(), WideToUtf8(commandLine).c_str());
    return 255;
  }
  ScopedKernelHandle process(info.hProcess);
  ScopedKernelHandle thread(info.hThread);
  return 1;
}
