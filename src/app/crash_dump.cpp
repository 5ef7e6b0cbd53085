// Crash handling: the minidump in the Report folder and the crash exit.
#include "app/crash_dump.h"

#include <dbghelp.h>

#include <atomic>

#include "app/command_line.h"
#include "log/log.h"
#include "telemetry/install_event.h"
#include "util/file_utils.h"
#include "util/string_utils.h"
#include "util/system_info.h"

CrashExitFunction CrashExitCallback = nullptr;

namespace {

using MiniDumpWriteDumpFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                          PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);
MiniDumpWriteDumpFn g_writeDump = nullptr;

constexpr MINIDUMP_TYPE kDumpType = static_cast<MINIDUMP_TYPE>(
    MiniDumpWithHandleData | MiniDumpScanMemory | MiniDumpWithUnloadedModules | MiniDumpWithIndirectlyReferencedMemory |
    MiniDumpWithProcessThreadData | MiniDumpWithThreadInfo);
// 程序崩溃
constexpr char kCrashMessage[] = "\xE7\xA8\x8B\xE5\xBA\x8F\xE5\xB4\xA9\xE6\xBA\x83";
// How long the crash exit waits for the sender to deliver the crash event.
constexpr DWORD kCrashFlushMs = 3000;

// Whether a crash ends the process with the run's own exit code whatever happens: an unattended
// run's code is what a deployment tool reads, never the exception's.
bool EndsWithItsOwnCode() { return GetSetupCommand().Unattended(); }

// The callback (DumpExitCB does not return); without one, an unattended run still ends with its
// own code. Returns what the filter returns when the process is left to the system.
LONG EndCrash() {
  if (CrashExitCallback != nullptr) CrashExitCallback();
  if (EndsWithItsOwnCode()) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(GetSetupExitCode()));
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

std::wstring FindReportFolder(const std::wstring& programFolder) {
  for (const wchar_t* format : {L"%s\\..\\Report\\", L"%s\\Report\\", L"%s\\..\\..\\Report\\"}) {
    const std::wstring folder = FormatW(format, programFolder.c_str());
    if (folder.size() < MAX_PATH && IsDirectoryW(folder.c_str())) return folder;
  }
  return {};
}

std::wstring DumpFileName(const std::wstring& reportFolder, const SYSTEMTIME& localTime,
                          const std::wstring& programFileName) {
  const std::wstring name =
      FormatW(L"%s%04d-%02d-%02d %02d-%02d-%02d %s.dmp", reportFolder.c_str(), localTime.wYear, localTime.wMonth,
              localTime.wDay, localTime.wHour, localTime.wMinute, localTime.wSecond, programFileName.c_str());
  return name.size() < MAX_PATH ? name : std::wstring();
}

void ArmCrashDumpFilter() {
  if (const HMODULE dbghelp = LoadSystemLibrary(L"dbghelp.dll")) {
    g_writeDump =
        reinterpret_cast<MiniDumpWriteDumpFn>(reinterpret_cast<void*>(GetProcAddress(dbghelp, "MiniDumpWriteDump")));
  }
  SetUnhandledExceptionFilter(&CrashDumpFilter);
}

LONG WINAPI CrashDumpFilter(EXCEPTION_POINTERS* exception) {
  // Only the first crash is handled; it ends the process.
  static std::atomic<DWORD> crashingThread{0};
  DWORD none = 0;
  const DWORD self = GetCurrentThreadId();
  if (!crashingThread.compare_exchange_strong(none, self)) {
    if (none != self) Sleep(INFINITE);
    // The handling itself crashed: nothing more is tried.
    if (EndsWithItsOwnCode()) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(GetSetupExitCode()));
    return EXCEPTION_EXECUTE_HANDLER;
  }
  wchar_t program[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  const std::wstring path(program, length < MAX_PATH ? length : 0);
  const size_t slash = path.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"" : path.substr(0, slash);
  const std::wstring fileName = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const std::wstring report = path.empty() ? std::wstring() : FindReportFolder(folder);
  if (report.empty()) {
    // No dump. The wizard is ended by the system, as it always was; an unattended run goes through
    // the crash exit, which ends it with its own code, as the deployment tool reads it.
    if (!EndsWithItsOwnCode()) return EXCEPTION_EXECUTE_HANDLER;
    return EndCrash();
  }

  SYSTEMTIME now;
  GetLocalTime(&now);
  const std::wstring dump = DumpFileName(report, now, fileName);
  const HANDLE file = dump.empty() ? INVALID_HANDLE_VALUE
                                   : CreateFileW(dump.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    if (g_writeDump != nullptr) {
      MINIDUMP_EXCEPTION_INFORMATION information{};
      information.ThreadId = GetCurrentThreadId();
      information.ExceptionPointers = exception;
      information.ClientPointers = TRUE;
      g_writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, kDumpType, &information, nullptr, nullptr);
    }
    CloseHandle(file);
  }
  return EndCrash();
}

void DumpExitCB() {
  ReportInstallEvent(setup_crash, "mini", kCrashMessage);
  LogError("[DumpExitCB]Crash Exit");
  if (!IsInstallEventSenderThread()) StopInstallEventSender(kCrashFlushMs);
  // libcurl is not cleaned up: other workers may be inside a transfer, and ending the process
  // releases what it holds.
  // The run's own code: 0 for the wizard; an unattended run's outcome, 1603 while it has none.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(GetSetupExitCode()));
  // TerminateProcess does not return for the calling process.
  for (;;) Sleep(INFINITE);
}
