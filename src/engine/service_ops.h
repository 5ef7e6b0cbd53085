// Service and kernel-driver operations of the task engine, over the service control manager.
#pragma once

#include <windows.h>

#include <string>

#include "util/scoped_handle.h"

// Owner traits for handles of the service control manager and of its services.
struct ServiceHandleTraits {
  using Type = SC_HANDLE;
  static bool IsValid(Type h) { return h != nullptr; }
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { ::CloseServiceHandle(h); }
};
using ScopedServiceHandle = ScopedHandle<ServiceHandleTraits>;

// Pacing of the operations, in milliseconds or queries.
inline constexpr DWORD kServiceMinPollDelayMs = 1000;
inline constexpr int kStartServiceMaxQueries = 11;
inline constexpr int kUninstServiceMaxPolls = 10;
inline constexpr DWORD kStartServicePauseMs = 500;
// How long DoStopSevice waits for a stop-pending service before it gives up with false. Longer
// than the time Windows itself grants a service to stop at shutdown, so a healthy service always
// makes it, yet short enough that a hung service does not hold the install indefinitely.
inline constexpr DWORD kStopServiceBoundMs = 30000;

// The delay between two status queries: the service's wait hint, at least 1000 ms.
DWORD ServicePollDelayMs(DWORD waitHint);
// The sleep before the next stop query: the poll delay, cut to what is left of the bound.
// Only meaningful while elapsedMs < boundMs.
DWORD StopPollSleepMs(DWORD waitHint, ULONGLONG elapsedMs, DWORD boundMs);
// "SERVICE_STOPPED" ... "SERVICE_PAUSED" for the states 1 to 7; null for any other value.
const char* ServiceStateName(DWORD state);
// The image path of an installed service: the program in double quotes, no arguments.
std::wstring QuotedServiceImagePath(const std::wstring& programPath);

// The service and driver operations the task list runs (gathered into CPubInst). Their waits for a
// service's state end as a failure, with a WARN line "[CPubInst::<operation>] stopped", as soon as
// their worker is asked to stop (ThreadStopRequested).
class CServiceOps {
 public:
  // Stops a running service and waits until it reports stopped, at most kStopServiceBoundMs.
  // True when it stopped, does not exist or is not running; false on an empty name, a failing
  // manager call, a service still not stopped at the bound or a stop request.
  static bool DoStopSevice(const std::wstring& serviceName);
  // DoStopSevice with a bound of the caller's choosing (tests use a short one).
  static bool StopServiceWithin(const std::wstring& serviceName, DWORD boundMs);

  // Starts a stopped service and polls up to 11 times for it to run; then pauses 500 ms. True
  // when it was started (even if still pending) or was not stopped; false on an empty name, a
  // missing service, a failing manager call or a stop request.
  static bool DoStartSevice(const std::wstring& serviceName);

  // Stops a running service (up to 10 polls) and deletes it, stopped or not. True when deleted
  // or missing; false on an empty name or a failing manager call, and false without deleting it
  // on a stop request during the polls.
  static bool DoUninstService(const std::wstring& serviceName);

  // Creates an automatic own-process service running imagePath (quoted) as LocalSystem, without
  // starting it. False on an empty path or when creation fails (also when the name exists).
  static bool DoInstService(const std::wstring& imagePath, const std::wstring& serviceName);

  // Creates (or opens the existing) demand-start kernel driver service and starts it. True once
  // the service exists, whether or not the driver started; false when the manager cannot be
  // opened or the service can be neither created nor opened.
  static bool InstallDriverService(const std::wstring& driverPath, const std::wstring& serviceName);
};
