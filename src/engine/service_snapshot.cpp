// A service's or kernel driver's whole configuration and run state, saved before an install step
// changes it and put back by a rollback, also by a later process that reads it from the journal.
#include "engine/service_snapshot.h"

#include <optional>

#include "engine/service_ops.h"
#include "log/log.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"

namespace {

constexpr DWORD kSnapshotAccess = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS;
constexpr DWORD kRemoveAccess = SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE;
// The first buffer of a configuration query; a longer configuration is asked again at its size,
// and once more should it have grown in between.
constexpr DWORD kFirstQueryBufferBytes = 4096;
constexpr int kQueryAttempts = 3;
// The pace of the wait for a deleted service's name to be released: it goes when the service's
// process ends, which gives no event to wait on.
constexpr DWORD kNameReleasePollMs = 250;
// Open, or make, the service: at most once more after its old entry was released.
constexpr int kRestoreOpenAttempts = 2;

constexpr char kRefusedLine[] = "[ServiceSnapshot::%s] refused, no service name.";
constexpr char kCallFailedLine[] = "[ServiceSnapshot::%s] %s failed for %s, %lu.";
constexpr char kNotReachedLine[] = "[ServiceSnapshot::Restore] service %s not %s after %lu ms, state %lu.";
constexpr char kNotReleasedLine[] = "[ServiceSnapshot::Restore] deleted service %s still there after %lu ms.";
constexpr char kRestoredLine[] = "[ServiceSnapshot::Restore] service %s as saved (%s).";

constexpr char kTake[] = "Take";
constexpr char kRestore[] = "Restore";

// Member names of the saved form.
constexpr char kNameKey[] = "name";
constexpr char kExistsKey[] = "exists";
constexpr char kRunningKey[] = "running";
constexpr char kServiceTypeKey[] = "service_type";
constexpr char kStartTypeKey[] = "start_type";
constexpr char kErrorControlKey[] = "error_control";
constexpr char kBinaryPathKey[] = "binary_path";
constexpr char kLoadOrderGroupKey[] = "load_order_group";
constexpr char kAccountKey[] = "account";
constexpr char kDisplayNameKey[] = "display_name";
constexpr char kDescriptionKey[] = "description";
constexpr char kDependenciesKey[] = "dependencies";
constexpr char kDelayedAutoStartKey[] = "delayed_auto_start";
constexpr char kResetPeriodKey[] = "reset_period";
constexpr char kRebootMessageKey[] = "reboot_message";
constexpr char kCommandKey[] = "command";
constexpr char kFailureActionsKey[] = "failure_actions";
constexpr char kActionTypeKey[] = "type";
constexpr char kActionDelayKey[] = "delay";

void LogCallFailed(const char* operation, const char* call, const std::wstring& name, DWORD error) {
  LogError(kCallFailedLine, operation, call, WideToUtf8(name).c_str(), error);
}

std::wstring TextOf(const wchar_t* text) { return text != nullptr ? std::wstring(text) : std::wstring(); }

// A configuration query into a buffer that grows to the size the manager asks for. False with the
// system error in GetLastError.
template <typename Query>
bool QueryGrowing(Query query, std::vector<BYTE>& buffer) {
  buffer.assign(kFirstQueryBufferBytes, 0);
  for (int attempt = 0; attempt < kQueryAttempts; ++attempt) {
    DWORD needed = 0;
    if (query(buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) return true;
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    buffer.assign(needed, 0);
  }
  ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return false;
}

// One level of QueryServiceConfig2W. ERROR_INVALID_LEVEL is left to the caller: a manager that
// does not keep the setting (Wine 8 keeps no delayed start and no failure actions).
bool QueryConfig2(SC_HANDLE service, DWORD level, std::vector<BYTE>& buffer) {
  return QueryGrowing(
      [&](BYTE* data, DWORD size, DWORD* needed) { return ::QueryServiceConfig2W(service, level, data, size, needed); },
      buffer);
}

// Which settings the manager could not report (their levels are not kept).
struct Unreported {
  bool delayedAutoStart = false;
  bool failureActions = false;
};

// Reads every setting of an open service into snapshot (not its name, existence or state). False
// with the failing call's ERROR line.
bool ReadSettings(SC_HANDLE service, const char* operation, ServiceSnapshot& snapshot, Unreported& unreported) {
  std::vector<BYTE> buffer;
  if (!QueryGrowing(
          [&](BYTE* data, DWORD size, DWORD* needed) {
            return ::QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(data), size, needed);
          },
          buffer)) {
    LogCallFailed(operation, "QueryServiceConfig", snapshot.name, ::GetLastError());
    return false;
  }
  const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
  snapshot.serviceType = config->dwServiceType;
  snapshot.startType = config->dwStartType;
  snapshot.errorControl = config->dwErrorControl;
  snapshot.binaryPath = TextOf(config->lpBinaryPathName);
  snapshot.loadOrderGroup = TextOf(config->lpLoadOrderGroup);
  snapshot.account = TextOf(config->lpServiceStartName);
  snapshot.displayName = TextOf(config->lpDisplayName);
  snapshot.dependencies.clear();
  for (const wchar_t* entry = config->lpDependencies; entry != nullptr && *entry != L'\0'; entry += wcslen(entry) + 1) {
    snapshot.dependencies.emplace_back(entry);
  }

  if (!QueryConfig2(service, SERVICE_CONFIG_DESCRIPTION, buffer)) {
    LogCallFailed(operation, "QueryServiceConfig2(description)", snapshot.name, ::GetLastError());
    return false;
  }
  snapshot.description = TextOf(reinterpret_cast<const SERVICE_DESCRIPTIONW*>(buffer.data())->lpDescription);

  snapshot.delayedAutoStart = false;
  unreported.delayedAutoStart = false;
  if (QueryConfig2(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, buffer)) {
    snapshot.delayedAutoStart =
        reinterpret_cast<const SERVICE_DELAYED_AUTO_START_INFO*>(buffer.data())->fDelayedAutostart != FALSE;
  } else if (::GetLastError() == ERROR_INVALID_LEVEL) {
    unreported.delayedAutoStart = true;
  } else {
    LogCallFailed(operation, "QueryServiceConfig2(delayed auto-start)", snapshot.name, ::GetLastError());
    return false;
  }

  snapshot.resetPeriod = 0;
  snapshot.rebootMessage.clear();
  snapshot.command.clear();
  snapshot.failureActions.clear();
  unreported.failureActions = false;
  if (QueryConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS, buffer)) {
    const auto* actions = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(buffer.data());
    snapshot.resetPeriod = actions->dwResetPeriod;
    snapshot.rebootMessage = TextOf(actions->lpRebootMsg);
    snapshot.command = TextOf(actions->lpCommand);
    for (DWORD i = 0; actions->lpsaActions != nullptr && i < actions->cActions; ++i) {
      snapshot.failureActions.emplace_back(actions->lpsaActions[i].Type, actions->lpsaActions[i].Delay);
    }
  } else if (::GetLastError() == ERROR_INVALID_LEVEL) {
    unreported.failureActions = true;
  } else {
    LogCallFailed(operation, "QueryServiceConfig2(failure actions)", snapshot.name, ::GetLastError());
    return false;
  }
  return true;
}

// Texts of the saved form: a missing or non-text member, or bytes that are not UTF-8, refuse it.
bool ReadText(const Json::Value& object, const char* key, std::wstring& text) {
  const Json::Value& member = object[key];
  return member.isString() && TryUtf8ToWide(member.asString(), text);
}

bool ReadNumber(const Json::Value& object, const char* key, DWORD& number) {
  const Json::Value& member = object[key];
  if (!member.isUInt()) return false;
  number = member.asUInt();
  return true;
}

bool ReadFlag(const Json::Value& object, const char* key, bool& flag) {
  const Json::Value& member = object[key];
  if (!member.isBool()) return false;
  flag = member.asBool();
  return true;
}

// The dependency list in the manager's form: each entry zero-terminated, an empty one ending it
// (c_str() adds the last zero). No entries: the empty list, which removes every dependency.
std::wstring DependencyList(const std::vector<std::wstring>& dependencies) {
  std::wstring list;
  for (const std::wstring& entry : dependencies) {
    list += entry;
    list.push_back(L'\0');
  }
  if (list.empty()) list.push_back(L'\0');
  return list;
}

bool IsStarting(DWORD state) { return state == SERVICE_START_PENDING; }
bool IsNotStopped(DWORD state) { return state != SERVICE_STOPPED; }

// Queries the status again and again while keepWaiting holds for its state, at most boundMs. The
// pause follows the service's wait hint, cut to the bound. It does not end on the worker's stop
// request: a rollback finishes. False when a query fails (the system error in GetLastError);
// status holds the last state read.
bool PollWhile(SC_HANDLE service, bool (*keepWaiting)(DWORD), DWORD boundMs, SERVICE_STATUS& status) {
  if (!::QueryServiceStatus(service, &status)) return false;
  const ULONGLONG begin = ::GetTickCount64();
  for (;;) {
    if (!keepWaiting(status.dwCurrentState)) return true;
    const ULONGLONG elapsed = ::GetTickCount64() - begin;
    if (elapsed >= boundMs) return true;
    ::Sleep(StopPollSleepMs(status.dwWaitHint, elapsed, boundMs));
    if (!::QueryServiceStatus(service, &status)) return false;
  }
}

// Stops the service, waiting for a starting one to run first, and waits until it reports stopped.
bool StopAndWait(SC_HANDLE service, const std::wstring& name) {
  SERVICE_STATUS status = {};
  if (!PollWhile(service, IsStarting, kRestoreStartBoundMs, status)) {
    LogCallFailed(kRestore, "QueryServiceStatus", name, ::GetLastError());
    return false;
  }
  if (status.dwCurrentState != SERVICE_STOPPED && status.dwCurrentState != SERVICE_STOP_PENDING) {
    if (!::ControlService(service, SERVICE_CONTROL_STOP, &status)) {
      const DWORD error = ::GetLastError();
      // Not active: it stopped on its own meanwhile. Anything else (a start still pending at its
      // bound included) is left to the state check below.
      if (error != ERROR_SERVICE_NOT_ACTIVE && error != ERROR_SERVICE_CANNOT_ACCEPT_CTRL) {
        LogCallFailed(kRestore, "ControlService(stop)", name, error);
        return false;
      }
    }
  }
  if (!PollWhile(service, IsNotStopped, kStopServiceBoundMs, status)) {
    LogCallFailed(kRestore, "QueryServiceStatus", name, ::GetLastError());
    return false;
  }
  if (status.dwCurrentState != SERVICE_STOPPED) {
    LogError(kNotReachedLine, WideToUtf8(name).c_str(), "stopped", kStopServiceBoundMs, status.dwCurrentState);
    return false;
  }
  return true;
}

// Starts the service, waiting for a stopping one to stop first, and waits while it starts. Any
// state but stopped and the pending ones counts as running (a paused service was started).
bool StartAndWait(SC_HANDLE service, const std::wstring& name) {
  SERVICE_STATUS status = {};
  if (!::QueryServiceStatus(service, &status)) {
    LogCallFailed(kRestore, "QueryServiceStatus", name, ::GetLastError());
    return false;
  }
  if (status.dwCurrentState == SERVICE_STOP_PENDING) {
    if (!PollWhile(service, IsNotStopped, kStopServiceBoundMs, status)) {
      LogCallFailed(kRestore, "QueryServiceStatus", name, ::GetLastError());
      return false;
    }
  }
  if (status.dwCurrentState == SERVICE_STOPPED && !::StartServiceW(service, 0, nullptr)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_SERVICE_ALREADY_RUNNING) {
      LogCallFailed(kRestore, "StartService", name, error);
      return false;
    }
  }
  if (!PollWhile(service, IsStarting, kRestoreStartBoundMs, status)) {
    LogCallFailed(kRestore, "QueryServiceStatus", name, ::GetLastError());
    return false;
  }
  const DWORD state = status.dwCurrentState;
  if (state == SERVICE_STOPPED || state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) {
    LogError(kNotReachedLine, WideToUtf8(name).c_str(), "running", kRestoreStartBoundMs, state);
    return false;
  }
  return true;
}

// Whether an open service has been deleted and waits to go: a change of nothing is refused then.
bool IsMarkedForDeletion(SC_HANDLE service) {
  return !::ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr) &&
         ::GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE;
}

// Waits until a deleted service's name is free: the entry goes once the service has stopped and
// its last handle is closed.
bool WaitForNameRelease(SC_HANDLE manager, const std::wstring& name) {
  const ULONGLONG begin = ::GetTickCount64();
  for (;;) {
    ScopedServiceHandle service(::OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS));
    if (!service) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_SERVICE_DOES_NOT_EXIST) return true;
      LogCallFailed(kRestore, "OpenService", name, error);
      return false;
    }
    if (::GetTickCount64() - begin >= kRestoreNameReleaseBoundMs) {
      LogError(kNotReleasedLine, WideToUtf8(name).c_str(), kRestoreNameReleaseBoundMs);
      return false;
    }
    service.reset();
    ::Sleep(kNameReleasePollMs);
  }
}

// A service that was missing when saved: stopped (a deleted one still stopping too) and deleted.
bool RemoveService(SC_HANDLE manager, const std::wstring& name, const char*& done) {
  ScopedServiceHandle service(::OpenServiceW(manager, name.c_str(), kRemoveAccess));
  if (!service) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
      done = "missing";
      return true;
    }
    LogCallFailed(kRestore, "OpenService", name, error);
    return false;
  }
  const bool stopped = StopAndWait(service.get(), name);
  // Deleted also when it does not stop in time: it goes as soon as its process ends.
  if (!::DeleteService(service.get()) && ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
    LogCallFailed(kRestore, "DeleteService", name, ::GetLastError());
    return false;
  }
  done = "deleted";
  return stopped;
}

// Creates the service from the saved settings that CreateServiceW takes; the rest follows as for
// a reconfigured one. No password is saved, so an account other than LocalSystem and the service
// accounts comes back without its password and cannot log on until an administrator sets it (the
// product's own services and drivers all run as LocalSystem).
ScopedServiceHandle CreateSavedService(SC_HANDLE manager, const ServiceSnapshot& saved) {
  const std::wstring dependencies = DependencyList(saved.dependencies);
  auto orNull = [](const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); };
  return ScopedServiceHandle(
      ::CreateServiceW(manager, saved.name.c_str(), orNull(saved.displayName), SERVICE_ALL_ACCESS, saved.serviceType,
                       saved.startType, saved.errorControl, saved.binaryPath.c_str(), orNull(saved.loadOrderGroup),
                       nullptr, dependencies.c_str(), orNull(saved.account), nullptr));
}

// The saved service, open: the existing one, or made again when it is missing or deleted and
// waiting to go (stopped first, its name released). Null with an ERROR line.
ScopedServiceHandle OpenOrCreate(SC_HANDLE manager, const ServiceSnapshot& saved, const char*& done) {
  for (int attempt = 0; attempt < kRestoreOpenAttempts; ++attempt) {
    ScopedServiceHandle service(::OpenServiceW(manager, saved.name.c_str(), SERVICE_ALL_ACCESS));
    if (service) {
      if (!IsMarkedForDeletion(service.get())) return service;
      if (!StopAndWait(service.get(), saved.name)) return {};
      service.reset();
      if (!WaitForNameRelease(manager, saved.name)) return {};
    } else if (const DWORD error = ::GetLastError(); error != ERROR_SERVICE_DOES_NOT_EXIST) {
      LogCallFailed(kRestore, "OpenService", saved.name, error);
      return {};
    }
    service = CreateSavedService(manager, saved);
    if (service) {
      done = "created";
      return service;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_SERVICE_EXISTS) continue;  // made meanwhile: opened at the next attempt
    if (error != ERROR_SERVICE_MARKED_FOR_DELETE) {
      LogCallFailed(kRestore, "CreateService", saved.name, error);
      return {};
    }
    // Deleted meanwhile, by another handle's owner: made again once it has gone.
    if (!WaitForNameRelease(manager, saved.name)) return {};
  }
  LogCallFailed(kRestore, "CreateService", saved.name, ERROR_SERVICE_EXISTS);
  return {};
}

// Enables the shutdown privilege of the process for its lifetime, as the manager asks of whoever
// sets a reboot among the failure actions; the earlier state is put back after.
class ScopedShutdownPrivilege {
 public:
  ScopedShutdownPrivilege() {
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, m_token.receive())) return;
    TOKEN_PRIVILEGES enable = {};
    enable.PrivilegeCount = 1;
    enable.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &enable.Privileges[0].Luid)) return;
    DWORD size = sizeof(m_previous);
    m_adjusted = ::AdjustTokenPrivileges(m_token.get(), FALSE, &enable, sizeof(m_previous), &m_previous, &size) &&
                 ::GetLastError() == ERROR_SUCCESS;
  }
  ~ScopedShutdownPrivilege() {
    if (m_adjusted) ::AdjustTokenPrivileges(m_token.get(), FALSE, &m_previous, 0, nullptr, nullptr);
  }
  ScopedShutdownPrivilege(const ScopedShutdownPrivilege&) = delete;
  ScopedShutdownPrivilege& operator=(const ScopedShutdownPrivilege&) = delete;

 private:
  ScopedKernelHandle m_token;
  TOKEN_PRIVILEGES m_previous = {};
  bool m_adjusted = false;
};

// One ChangeServiceConfig2W level. A level the manager does not keep cannot differ from its
// default, so ERROR_INVALID_LEVEL passes when the saved value is the default.
bool ChangeConfig2(SC_HANDLE service, DWORD level, void* info, bool savedIsDefault, const char* call,
                   const std::wstring& name) {
  if (::ChangeServiceConfig2W(service, level, info)) return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_INVALID_LEVEL && savedIsDefault) return true;
  LogCallFailed(kRestore, call, name, error);
  return false;
}

// Sets every saved setting that differs from the service's present one (and those the manager does
// not report). The dependencies are always set: a manager may keep them without reporting them.
bool Reconfigure(SC_HANDLE service, const ServiceSnapshot& saved, const char*& done) {
  ServiceSnapshot present;
  present.name = saved.name;
  Unreported unreported;
  if (!ReadSettings(service, kRestore, present, unreported)) return false;
  present.exists = saved.exists;
  present.running = saved.running;
  const bool changed = !(present == saved);

  auto ifChanged = [](DWORD present, DWORD saved) { return present == saved ? SERVICE_NO_CHANGE : saved; };
  // An empty saved text (a driver's default object name) is left as it is, as is an equal one.
  auto textIfChanged = [](const std::wstring& present, const std::wstring& saved) {
    return present == saved || saved.empty() ? nullptr : saved.c_str();
  };
  const std::wstring dependencies = DependencyList(saved.dependencies);
  // The account only when it differs, with the password left as it is: an account other than
  // LocalSystem and the service accounts that was changed keeps whatever password the service has
  // now, as none is saved (the product's own services run as LocalSystem).
  if (!::ChangeServiceConfigW(
          service, ifChanged(present.serviceType, saved.serviceType), ifChanged(present.startType, saved.startType),
          ifChanged(present.errorControl, saved.errorControl), textIfChanged(present.binaryPath, saved.binaryPath),
          present.loadOrderGroup == saved.loadOrderGroup ? nullptr : saved.loadOrderGroup.c_str(), nullptr,
          dependencies.c_str(), textIfChanged(present.account, saved.account), nullptr,
          textIfChanged(present.displayName, saved.displayName))) {
    LogCallFailed(kRestore, "ChangeServiceConfig", saved.name, ::GetLastError());
    return false;
  }

  if (present.description != saved.description) {
    std::wstring description = saved.description;  // empty removes it
    SERVICE_DESCRIPTIONW info = {description.data()};
    if (!ChangeConfig2(service, SERVICE_CONFIG_DESCRIPTION, &info, description.empty(),
                       "ChangeServiceConfig2(description)", saved.name)) {
      return false;
    }
  }

  if (unreported.delayedAutoStart || present.delayedAutoStart != saved.delayedAutoStart) {
    SERVICE_DELAYED_AUTO_START_INFO info = {saved.delayedAutoStart ? TRUE : FALSE};
    if (!ChangeConfig2(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &info, !saved.delayedAutoStart,
                       "ChangeServiceConfig2(delayed auto-start)", saved.name)) {
      return false;
    }
  }

  if (unreported.failureActions || present.resetPeriod != saved.resetPeriod ||
      present.rebootMessage != saved.rebootMessage || present.command != saved.command ||
      present.failureActions != saved.failureActions) {
    std::vector<SC_ACTION> actions;
    bool reboots = false;
    for (const auto& [type, delay] : saved.failureActions) {
      actions.push_back({static_cast<SC_ACTION_TYPE>(type), delay});
      reboots = reboots || type == SC_ACTION_REBOOT;
    }
    // A list given, even an empty one, replaces the present list (no list would leave it); empty
    // texts remove the message and the command.
    SC_ACTION none = {};
    std::wstring rebootMessage = saved.rebootMessage;
    std::wstring command = saved.command;
    SERVICE_FAILURE_ACTIONSW info = {saved.resetPeriod, rebootMessage.data(), command.data(),
                                     static_cast<DWORD>(actions.size()), actions.empty() ? &none : actions.data()};
    const bool isDefault = saved.resetPeriod == 0 && rebootMessage.empty() && command.empty() && actions.empty();
    std::optional<ScopedShutdownPrivilege> privilege;
    if (reboots) privilege.emplace();
    if (!ChangeConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS, &info, isDefault,
                       "ChangeServiceConfig2(failure actions)", saved.name)) {
      return false;
    }
  }
  if (changed && done == nullptr) done = "reconfigured";
  return true;
}

}  // namespace

std::optional<ServiceSnapshot> TakeServiceSnapshot(const std::wstring& name) {
  if (name.empty()) {
    LogError(kRefusedLine, kTake);
    return std::nullopt;
  }
  ScopedServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) {
    LogCallFailed(kTake, "OpenSCManager", name, ::GetLastError());
    return std::nullopt;
  }
  ServiceSnapshot snapshot;
  snapshot.name = name;
  ScopedServiceHandle service(::OpenServiceW(manager.get(), name.c_str(), kSnapshotAccess));
  if (!service) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) return snapshot;
    LogCallFailed(kTake, "OpenService", name, error);
    return std::nullopt;
  }
  snapshot.exists = true;
  Unreported unreported;
  if (!ReadSettings(service.get(), kTake, snapshot, unreported)) return std::nullopt;
  SERVICE_STATUS status = {};
  if (!::QueryServiceStatus(service.get(), &status)) {
    LogCallFailed(kTake, "QueryServiceStatus", name, ::GetLastError());
    return std::nullopt;
  }
  snapshot.running = status.dwCurrentState == SERVICE_RUNNING || status.dwCurrentState == SERVICE_START_PENDING;
  return snapshot;
}

Json::Value ServiceSnapshotToJson(const ServiceSnapshot& snapshot) {
  Json::Value value(Json::objectValue);
  value[kNameKey] = WideToUtf8(snapshot.name);
  value[kExistsKey] = snapshot.exists;
  value[kRunningKey] = snapshot.running;
  value[kServiceTypeKey] = Json::UInt(snapshot.serviceType);
  value[kStartTypeKey] = Json::UInt(snapshot.startType);
  value[kErrorControlKey] = Json::UInt(snapshot.errorControl);
  value[kBinaryPathKey] = WideToUtf8(snapshot.binaryPath);
  value[kLoadOrderGroupKey] = WideToUtf8(snapshot.loadOrderGroup);
  value[kAccountKey] = WideToUtf8(snapshot.account);
  value[kDisplayNameKey] = WideToUtf8(snapshot.displayName);
  value[kDescriptionKey] = WideToUtf8(snapshot.description);
  Json::Value& dependencies = value[kDependenciesKey] = Json::Value(Json::arrayValue);
  for (const std::wstring& entry : snapshot.dependencies) dependencies.append(WideToUtf8(entry));
  value[kDelayedAutoStartKey] = snapshot.delayedAutoStart;
  value[kResetPeriodKey] = Json::UInt(snapshot.resetPeriod);
  value[kRebootMessageKey] = WideToUtf8(snapshot.rebootMessage);
  value[kCommandKey] = WideToUtf8(snapshot.command);
  Json::Value& actions = value[kFailureActionsKey] = Json::Value(Json::arrayValue);
  for (const auto& [type, delay] : snapshot.failureActions) {
    Json::Value action(Json::objectValue);
    action[kActionTypeKey] = Json::UInt(type);
    action[kActionDelayKey] = Json::UInt(delay);
    actions.append(action);
  }
  return value;
}

std::optional<ServiceSnapshot> ServiceSnapshotFromJson(const Json::Value& value) {
  if (!value.isObject()) return std::nullopt;
  ServiceSnapshot snapshot;
  if (!ReadText(value, kNameKey, snapshot.name) || snapshot.name.empty() ||
      !ReadFlag(value, kExistsKey, snapshot.exists) || !ReadFlag(value, kRunningKey, snapshot.running) ||
      !ReadNumber(value, kServiceTypeKey, snapshot.serviceType) ||
      !ReadNumber(value, kStartTypeKey, snapshot.startType) ||
      !ReadNumber(value, kErrorControlKey, snapshot.errorControl) ||
      !ReadText(value, kBinaryPathKey, snapshot.binaryPath) ||
      !ReadText(value, kLoadOrderGroupKey, snapshot.loadOrderGroup) ||
      !ReadText(value, kAccountKey, snapshot.account) || !ReadText(value, kDisplayNameKey, snapshot.displayName) ||
      !ReadText(value, kDescriptionKey, snapshot.description) ||
      !ReadFlag(value, kDelayedAutoStartKey, snapshot.delayedAutoStart) ||
      !ReadNumber(value, kResetPeriodKey, snapshot.resetPeriod) ||
      !ReadText(value, kRebootMessageKey, snapshot.rebootMessage) || !ReadText(value, kCommandKey, snapshot.command)) {
    return std::nullopt;
  }
  const Json::Value& dependencies = value[kDependenciesKey];
  if (!dependencies.isArray()) return std::nullopt;
  for (const Json::Value& entry : dependencies) {
    std::wstring text;
    if (!entry.isString() || !TryUtf8ToWide(entry.asString(), text) || text.empty()) return std::nullopt;
    snapshot.dependencies.push_back(std::move(text));
  }
  const Json::Value& actions = value[kFailureActionsKey];
  if (!actions.isArray()) return std::nullopt;
  for (const Json::Value& action : actions) {
    DWORD type = 0;
    DWORD delay = 0;
    if (!action.isObject() || !ReadNumber(action, kActionTypeKey, type) ||
        !ReadNumber(action, kActionDelayKey, delay)) {
      return std::nullopt;
    }
    snapshot.failureActions.emplace_back(type, delay);
  }
  return snapshot;
}

bool RestoreService(const ServiceSnapshot& saved) {
  if (saved.name.empty()) {
    LogError(kRefusedLine, kRestore);
    return false;
  }
  ScopedServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) {
    LogCallFailed(kRestore, "OpenSCManager", saved.name, ::GetLastError());
    return false;
  }
  const char* done = nullptr;
  if (!saved.exists) {
    if (!RemoveService(manager.get(), saved.name, done)) return false;
    LogNotice(kRestoredLine, WideToUtf8(saved.name).c_str(), done);
    return true;
  }
  ScopedServiceHandle service = OpenOrCreate(manager.get(), saved, done);
  if (!service) return false;
  // Stopped before the settings change, started after: the service never runs between the two.
  if (!saved.running && !StopAndWait(service.get(), saved.name)) return false;
  if (!Reconfigure(service.get(), saved, done)) return false;
  if (saved.running && !StartAndWait(service.get(), saved.name)) return false;
  LogNotice(kRestoredLine, WideToUtf8(saved.name).c_str(), done != nullptr ? done : "unchanged");
  return true;
}
