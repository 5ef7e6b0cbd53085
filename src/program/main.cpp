// The program's entry: crash handling, logging, the skin from the resources, one instance per
// machine, the wizard, COM, and the message loop.
#include <windows.h>
#include <objbase.h>

#include <curl/curl.h>

#include "app/command_line.h"
#include "app/crash_dump.h"
#include "app/language.h"
#include "app/single_instance.h"
#include "engine/install_journal.h"
#include "engine/process_ops.h"
#include "log/log.h"
#include "log/log_model.h"
#include "telemetry/device_info.h"
#include "telemetry/install_event.h"
#include "toolkit/paint_manager.h"
#include "ui/mini_window.h"
#include "ui/window_support.h"
#include "util/string_utils.h"

namespace {

// A second instance started by a person goes away after this pause.
constexpr unsigned kSecondInstancePauseMs = 3000;
// The end of the program waits at most a second for the event sender: to deliver what is queued
// and to end.
constexpr DWORD kExitFlushMs = 1000;
// The toolkit's per-monitor DPI awareness. The manifest declares it; this call is the fallback for
// a system that does not read that manifest entry, and counts only before the process's first window.
constexpr int kPerMonitorDpiAware = 2;
constexpr char kNoMainWindowLine[] = "[wWinMain] no main window: the installer ends with exit code %d";

// DLLs are loaded from the system folder only: an installer often runs from the Downloads folder,
// where a planted DLL would otherwise be found first. Looked up at run time, for a Windows 7
// without the loader update.
void RestrictDllSearch() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto restrict = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (restrict != nullptr) restrict(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");
}

// The usage text, or why the command line was refused and the usage text: a line in the log, and
// a message box unless the install is silent. Sets the exit code.
void AnswerCommandLine(const SetupCommand& command) {
  const std::wstring usage = GetLanguageText("RPAInstall_Usage");
  if (!command.error.empty()) {
    LogError("[wWinMain] bad command line: %s", command.error.c_str());
    SetSetupExitCode(kExitBadCommandLine);
  } else {
    LogNotice("[wWinMain] usage asked for");
    // Answered: an unattended run that asks for the usage text has not failed.
    SetSetupExitCode(kExitSuccess);
  }
  if (command.mode == SetupMode::kSilent) return;
  const std::wstring text = command.error.empty() ? usage : Utf8ToWide(command.error) + L"\n\n" + usage;
  MessageBoxW(nullptr, text.c_str(), GetLanguageText("RPAMiniInstall_Title").c_str(),
              MB_OK | (command.error.empty() ? MB_ICONINFORMATION : MB_ICONERROR));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, wchar_t* arguments, int) {
  RestrictDllSearch();
  CrashExitCallback = &DumpExitCB;
  ArmCrashDumpFilter();
  // Before any program is started: a deployment tool reading the installer's output waits for
  // its pipe to close, which a program left running with it would hold open.
  KeepStandardHandlesFromChildren();
  // Read before the first log line: /LOG= adds a file to the log and /LANG= chooses the texts.
  SetSetupCommand(ParseSetupCommand(arguments != nullptr ? arguments : L""));
  // From here an unattended run that ends before its outcome (closed from outside, crashed) has
  // failed: SetSetupCommand starts its exit code so.
  const SetupCommand& command = GetSetupCommand();
  SetLogCopyFile(command.logFile);
  SetUserLanguageOverride(command.language);
  CPaintManagerUI::SetDPIAwareness(kPerMonitorDpiAware);
  LogNotice("[wWinMain] start");
  if (arguments != nullptr && *arguments != L'\0') LogNotice("[wWinMain] command line: %s", WideToUtf8(arguments).c_str());
  CPaintManagerUI::SetInstance(instance);
  SetCurrentDirectoryW(CPaintManagerUI::GetInstancePath().c_str());
  UseSkinFromResources(instance);
  if (!command.error.empty() || command.usage) {
    AnswerCommandLine(command);
    PostQuitMessage(0);
  } else if (AcquireSingleInstance(kSingleInstanceMutex, command.Unattended() ? 0 : kSecondInstancePauseMs)) {
    // An install that a kill or a power cut ended halfway is put back before anything else: the
    // check then sees the earlier release, or none, as it was.
    RecoverInterruptedInstalls();
    if (!CreateMainWindow(instance)) {
      // Nothing would ever end the message loop: an invisible process holding the single instance,
      // or an unattended run that never ends. It ends at once with the run's code (1603 for an
      // unattended run without an outcome, 0 for the wizard).
      LogError(kNoMainWindowLine, GetSetupExitCode());
      PostQuitMessage(0);
    }
  } else {
    // A deployment tool learns at once that another installer runs; a person's second start just
    // goes away.
    if (command.Unattended()) {
      LogError("[wWinMain] another installer is running");
      SetSetupExitCode(kExitAlreadyRunning);
    }
    PostQuitMessage(0);
  }
  // After the window is made, before its messages run: COM is not needed for the first paint, and
  // the accessibility answers, which need it, start in the loop. libcurl sets itself up at the first
  // transfer (the check's, after the first paint).
  CoInitialize(nullptr);
  CPaintManagerUI::MessageLoop();
  CoUninitialize();
  // The sender must not be in a transfer when libcurl is cleaned up (which does nothing when no
  // transfer ever set it up).
  StopInstallEventSender(kExitFlushMs);
  curl_global_cleanup();
  LogNotice("[wWinMain] end");
  return GetSetupExitCode();
}
