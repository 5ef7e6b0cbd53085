// The program's entry: crash handling, logging, COM, libcurl, the skin from the resources, one
// instance per machine, the wizard and the message loop.
#include <windows.h>
#include <objbase.h>

#include <curl/curl.h>

#include "app/crash_dump.h"
#include "app/single_instance.h"
#include "log/log.h"
#include "telemetry/install_event.h"
#include "toolkit/paint_manager.h"
#include "ui/mini_window.h"
#include "ui/window_support.h"

namespace {

// The end of the program waits at most a second for the event sender: to deliver what is queued
// and to end.
constexpr DWORD kExitFlushMs = 1000;
// The toolkit's per-monitor DPI awareness. The manifest declares it; this call is the fallback for
// a system that does not read that manifest entry, and counts only before the process's first window.
constexpr int kPerMonitorDpiAware = 2;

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

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, wchar_t*, int) {
  RestrictDllSearch();
  CrashExitCallback = &DumpExitCB;
  ArmCrashDumpFilter();
  CPaintManagerUI::SetDPIAwareness(kPerMonitorDpiAware);
  LogNotice("[wWinMain] start");
  CoInitialize(nullptr);
  curl_global_init(CURL_GLOBAL_ALL);
  CPaintManagerUI::SetInstance(instance);
  SetCurrentDirectoryW(CPaintManagerUI::GetInstancePath().c_str());
  UseSkinFromResources(instance);
  if (AcquireSingleInstance(kSingleInstanceMutex)) {
    CreateMainWindow(instance);
  } else {
    PostQuitMessage(0);
  }
  CPaintManagerUI::MessageLoop();
  CoUninitialize();
  // The sender must not be in a transfer when libcurl is cleaned up.
  StopInstallEventSender(kExitFlushMs);
  curl_global_cleanup();
  LogNotice("[wWinMain] end");
  return 0;
}
