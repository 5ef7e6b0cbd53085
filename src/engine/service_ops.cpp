// Service and kernel-driver operations of the task engine, over the service control manager.
#include "engine/service_ops.h"

#include <algorithm>
#include <array>

#include "engine/operation_stop.h"
#include "log/log.h"
#include "util/string_utils.h"
#include "util/thread_stop.h"

namespace {

// Access the stop and start operations ask of a service.
constexpr DWORD kControlAccess = SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS;
// Own process that may interact with the desktop.
constexpr DWORD kInstServiceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;
// An empty, double-zero-terminated dependency list.
constexpr wchar_t kNoDependencies[] = L"\0";

// Written by both the stop and the uninstall operation.
constexpr char kServiceStoppedLine[] = "[CPubInst::DoStopSevice] service stoped.";

constexpr std::array<const char*, 7> kStateNames = {
    "SERVICE_STOPPED",          "SERVICE_START_PENDING", "SERVICE_STOP_PENDING", "SERVICE_RUNNING",
    "SERVICE_CONTINUE_PENDING", "SERVICE_PAUSE_PENDING", "SERVICE_PAUSED",
};

ScopedServiceHandle OpenManager() {
  return ScopedServiceHandle(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
}

}  // namespace

DWORD ServicePollDelayMs(DWORD waitHint) { return std::max(waitHint, kServiceMinPollDelayMs); }

DWORD StopPollSleepMs(DWORD waitHint, ULONGLONG elapsedMs, DWORD boundMs) {
  const ULONGLONG left = elapsedMs < boundMs ? boundMs - elapsedMs : 0;
  return static_cast<DWORD>(std::min<ULONGLONG>(ServicePollDelayMs(waitHint), left));
}

const char* ServiceStateName(DWORD state) {
  if (state < SERVICE_STOPPED || state > SERVICE_PAUSED) return nullptr;
  return kStateNames[state - SERVICE_STOPPED];
}

std::wstring QuotedServiceImagePath(const std::wstring& programPath) { return L"\"" + programPath + L"\""; }

bool CServiceOps::DoStopSevice(const std::wstring& serviceName) {
  return StopServiceWithin(serviceName, kStopServiceBoundMs);
}

bool CServiceOps::StopServiceWithin(const std::wstring& serviceName, DWORD boundMs) {
  if (serviceName.empty()) return false;
  LogNotice("[CPubInst::DoStopSevice] service: %s.", WideToUtf8(serviceName).c_str());

  ScopedServiceHandle manager = OpenManager();
  if (!manager) {
    LogError("[CPubInst::DoStopSevice] OpenSCManager failed, %lu.", ::GetLastError());
    return false;
  }
  ScopedServiceHandle service(::OpenServiceW(manager.get(), serviceName.c_str(), kControlAccess));
  if (!service) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
      LogNotice("[CPubInst::DoStopSevice] service not exist");
      return true;
    }
    LogError("[CPubInst::DoStopSevice] OpenService failed, %lu.", error);
    return false;
  }

  SERVICE_STATUS status = {};
  if (!::QueryServiceStatus(service.get(), &status)) {
    LogError("[CPubInst::DoStopSevice] QueryServiceStatus failed, %lu.", ::GetLastError());
    return false;
  }
  if (status.dwCurrentState != SERVICE_RUNNING) {
    LogNotice("DoStopSevice not runing.");
    return true;
  }
  if (!::ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
    LogError("[CPubInst::DoStopSevice] ControlService failed, %lu.", ::GetLastError());
    return false;
  }
  if (!::QueryServiceStatus(service.get(), &status)) {
    LogError("[CPubInst::DoStopSevice] QueryServiceStatus failed, %lu.", ::GetLastError());
    return false;
  }

  const ULONGLONG begin = ::GetTickCount64();
  for (;;) {
    if (status.dwCurrentState == SERVICE_STOPPED) {
      LogNotice("%s", kServiceStoppedLine);
      return true;
    }
    const ULONGLONG elapsed = ::GetTickCount64() - begin;
    if (elapsed >= boundMs) {
      // A service that hangs in stop-pending still holds its files: ending the list here is
      // better than replacing them under a running service.
      LogError("[CPubInst::DoStopSevice] service %s not stopped after %lu ms, state %lu.",
               WideToUtf8(serviceName).c_str(), boundMs, status.dwCurrentState);
      return false;
    }
    if (!PauseUnlessStopped("DoStopSevice", StopPollSleepMs(status.dwWaitHint, elapsed, boundMs))) return false;
    if (!::QueryServiceStatus(service.get(), &status)) {
      LogError("[CPubInst::DoStopSevice] QueryServiceStatus failed, %lu.", ::GetLastError());
      return false;
    }
  }
}

namespace {

// DoStartSevice without its final pause.
bool StartServiceAndPoll(const std::wstring& serviceName) {
  ScopedServiceHandle manager = OpenManager();
  if (!manager) {
    LogError("DoStartSevice OpenSCManager failed, %lu.", ::GetLastError());
    return false;
  }
  ScopedServiceHandle service(::OpenServiceW(manager.get(), serviceName.c_str(), kControlAccess));
  if (!service) {
    LogError("DoStartSevice OpenService failed, %lu.", ::GetLastError());
    return false;
  }
  SERVICE_STATUS status = {};
  if (!::QueryServiceStatus(service.get(), &status)) {
    LogError("DoStartSevice QueryServiceStatus failed, %lu.", ::GetLastError());
    return false;
  }
  if (status.dwCurrentState != SERVICE_STOPPED) return true;

  if (!::StartServiceW(service.get(), 0, nullptr)) {
    LogError("DoStartSevice StartSevice %lu", ::GetLastError());
    return false;
  }
  for (int query = 1; query <= kStartServiceMaxQueries; ++query) {
    if (!::QueryServiceStatus(service.get(), &status)) {
      LogError("DoStartSevice QueryServiceStatus failed, %lu.", ::GetLastError());
      return false;
    }
    if (const char* name = ServiceStateName(status.dwCurrentState)) {
      LogNotice("DoStartSevice::StartSevice Status %s", name);
    }
    if (status.dwCurrentState == SERVICE_RUNNING || query == kStartServiceMaxQueries) break;
    if (!PauseUnlessStopped("DoStartSevice", ServicePollDelayMs(status.dwWaitHint))) return false;
  }
  // Still pending after the last query counts too: the start was issued.
  LogNotice("StartSevice service started, [%s].", WideToUtf8(serviceName).c_str());
  return true;
}

}  // namespace

bool CServiceOps::DoStartSevice(const std::wstring& serviceName) {
  if (serviceName.empty()) {
    LogError("DoStartSevice path is empty,path %s.", WideToUtf8(serviceName).c_str());
    return false;
  }
  const bool started = StartServiceAndPoll(serviceName);
  // Gives a freshly started service a moment before the next task relies on it. A failed start
  // pauses all the same; a poll cut short by a stop request has logged that already.
  if (!started) {
    SleepUnlessStopped(kStartServicePauseMs);
    return false;
  }
  return PauseUnlessStopped("DoStartSevice", kStartServicePauseMs);
}

bool CServiceOps::DoUninstService(const std::wstring& serviceName) {
  if (serviceName.empty()) return false;
  LogNotice("[CPubInst::DoUninstService] DoUninstService service: %s.", WideToUtf8(serviceName).c_str());

  ScopedServiceHandle manager = OpenManager();
  if (!manager) {
    LogError("[CPubInst::DoUninstService] OpenSCManager failed, %lu.", ::GetLastError());
    return false;
  }
  ScopedServiceHandle service(::OpenServiceW(manager.get(), serviceName.c_str(), SERVICE_ALL_ACCESS));
  if (!service) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
      LogNotice("[CPubInst::DoUninstService] DoUninstService service not exist");
      return true;
    }
    LogError("[CPubInst::DoUninstService] OpenService failed, %lu.", error);
    return false;
  }

  SERVICE_STATUS status = {};
  if (!::QueryServiceStatus(service.get(), &status)) {
    LogError("[CPubInst::DoUninstService] QueryServiceStatus failed.");
    return false;
  }
  if (status.dwCurrentState == SERVICE_RUNNING) {
    if (!::ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
      LogError("[CPubInst::DoUninstService] ControlService failed, %lu.", ::GetLastError());
      return false;
    }
    int polls = 0;
    while (::QueryServiceStatus(service.get(), &status)) {
      ++polls;
      if (status.dwCurrentState == SERVICE_STOPPED || polls > kUninstServiceMaxPolls) {
        LogNotice("%s", kServiceStoppedLine);
        break;
      }
      if (!PauseUnlessStopped("DoUninstService", ServicePollDelayMs(status.dwWaitHint))) return false;
    }
  }

  LogNotice("[CPubInst::DoUninstService] service stoped.");
  // A service that is still running is removed by Windows when its last handle closes.
  if (!::DeleteService(service.get())) {
    LogNotice("[CPubInst::DoUninstService] DeleteService Failure %lu, %s", ::GetLastError(),
              WideToUtf8(serviceName).c_str());
    return false;
  }
  LogNotice("[CPubInst::DoUninstService] DeleteService success.");
  return true;
}

bool CServiceOps::DoInstService(const std::wstring& imagePath, const std::wstring& serviceName) {
  if (imagePath.empty()) return false;
  ScopedServiceHandle manager = OpenManager();
  if (!manager) {
    LogError("DoInstService OpenSCManager failed,%lu.", ::GetLastError());
    return false;
  }
  const std::wstring quoted = QuotedServiceImagePath(imagePath);
  ScopedServiceHandle service(::CreateServiceW(
      manager.get(), serviceName.c_str(), serviceName.c_str(), SERVICE_ALL_ACCESS, kInstServiceType, SERVICE_AUTO_START,
      SERVICE_ERROR_NORMAL, quoted.c_str(), nullptr, nullptr, kNoDependencies, nullptr, nullptr));
  if (!service) {
    LogError("DoInstService CreateService failed,%lu.", ::GetLastError());
    return false;
  }
  LogNotice("DoInstService CreateService success.");
  return true;
}

bool CServiceOps::InstallDriverService(const std::wstring& driverPath, const std::wstring& serviceName) {
  ScopedServiceHandle manager = OpenManager();
  if (!manager) {
    LogError("CPubInst::InstallDriverService 打开服务管理器失败,Error=%lu", ::GetLastError());
    return false;
  }
  ScopedServiceHandle service(::CreateServiceW(
      manager.get(), serviceName.c_str(), serviceName.c_str(), SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
      SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, driverPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service) {
    DWORD error = ::GetLastError();
    if (error == ERROR_SERVICE_EXISTS || error == ERROR_SERVICE_MARKED_FOR_DELETE) {
      service.reset(::OpenServiceW(manager.get(), serviceName.c_str(), SERVICE_ALL_ACCESS));
      if (!service) error = ::GetLastError();
    }
    if (!service) {
      LogError("CPubInst::InstallDriverService 创建或打开服务失败,Error=%lu", error);
      return false;
    }
  }
  if (!::StartServiceW(service.get(), 0, nullptr)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_SERVICE_ALREADY_RUNNING && error != ERROR_ALREADY_EXISTS) {
      LogError("CPubInst::InstallDriverService 启动服务失败,Error=%lu", error);
    }
  }
  // An installed driver that does not start is not this operation's failure.
  return true;
}
