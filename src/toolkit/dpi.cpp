// The monitor DPI and the process's DPI awareness, through the calls of the Windows version at hand.
#include "toolkit/paint_manager.h"

#include <shellscalingapi.h>

#include "util/system_info.h"

namespace {

template <typename Function>
Function SystemFunction(const wchar_t* module, const char* name) {
  HMODULE handle = LoadSystemLibrary(module);
  return handle != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)))
                           : nullptr;
}

}  // namespace

int CPaintManagerUI::GetMainMonitorDPI() {
  // Windows 8.1 and later know the DPI of each monitor; before, there is one system DPI.
  using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
  static const auto getDpiForMonitor = SystemFunction<GetDpiForMonitorFunction>(L"shcore.dll", "GetDpiForMonitor");
  if (getDpiForMonitor != nullptr) {
    UINT x = 0;
    UINT y = 0;
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (SUCCEEDED(getDpiForMonitor(primary, MDT_EFFECTIVE_DPI, &x, &y)) && x > 0) return static_cast<int>(x);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

bool CPaintManagerUI::SetDPIAwareness(int awareness) {
  using SetAwarenessFunction = HRESULT(WINAPI*)(PROCESS_DPI_AWARENESS);
  static const auto setAwareness = SystemFunction<SetAwarenessFunction>(L"shcore.dll", "SetProcessDpiAwareness");
  if (awareness < PROCESS_DPI_UNAWARE || awareness > PROCESS_PER_MONITOR_DPI_AWARE) return false;
  if (setAwareness != nullptr) return SUCCEEDED(setAwareness(static_cast<PROCESS_DPI_AWARENESS>(awareness)));
  return awareness == PROCESS_DPI_UNAWARE || SetProcessDPIAware() != FALSE;
}
