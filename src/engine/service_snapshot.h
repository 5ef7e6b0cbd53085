// A service's or kernel driver's whole configuration and run state, saved before an install step
// changes it and put back by a rollback, also by a later process that reads it from the journal.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

// How long a rollback waits for a started service to report running (a stop is bounded by
// kStopServiceBoundMs). The same grant as a stop's: a healthy service makes it, a hung one does not
// hold the rollback of everything else.
inline constexpr DWORD kRestoreStartBoundMs = 30000;
// How long a rollback waits for a deleted service's name to be released (its process ending, the
// last handle closing) before it makes the service again.
inline constexpr DWORD kRestoreNameReleaseBoundMs = 30000;

// What a service was before an install step touched it.
struct ServiceSnapshot {
  std::wstring name;
  bool exists = false;   // false: there was no such service; restoring deletes one made since
  bool running = false;  // SERVICE_RUNNING or START_PENDING when saved; restoring starts it again
  DWORD serviceType = 0, startType = 0, errorControl = 0;
  std::wstring binaryPath, loadOrderGroup, account, displayName, description;
  std::vector<std::wstring> dependencies;  // as QueryServiceConfigW gives them ("+group" entries kept)
  bool delayedAutoStart = false;
  // failure actions (SERVICE_CONFIG_FAILURE_ACTIONS)
  DWORD resetPeriod = 0;
  std::wstring rebootMessage, command;
  std::vector<std::pair<DWORD, DWORD>> failureActions;  // (SC_ACTION_TYPE, delay ms)

  friend bool operator==(const ServiceSnapshot&, const ServiceSnapshot&) = default;
};

// Reads the service's configuration and state. nullopt (with an ERROR line) when the name is
// empty, the service manager cannot be opened or the service exists but cannot be queried; a
// snapshot with exists=false for a missing service. Delayed auto-start and failure actions, where
// the service manager keeps no such setting (ERROR_INVALID_LEVEL), are saved as their defaults.
std::optional<ServiceSnapshot> TakeServiceSnapshot(const std::wstring& name);

// The snapshot as a JSON object: texts in UTF-8, numbers as unsigned integers. Never fails.
Json::Value ServiceSnapshotToJson(const ServiceSnapshot& snapshot);
// The snapshot ServiceSnapshotToJson wrote; nullopt for a malformed one (not an object, a member
// missing or of another kind, a number outside 32 bits, a text not UTF-8, an empty name).
std::optional<ServiceSnapshot> ServiceSnapshotFromJson(const Json::Value& value);

// Puts the service back as saved: missing when it was missing (stopping and deleting one made
// since); otherwise made again when missing or reconfigured, every setting to its saved value (the
// password left alone), then started when it ran and is not running, or stopped when it did not
// run and now runs. Waits for a start or stop are bounded (kRestoreStartBoundMs,
// kStopServiceBoundMs) and go on when the worker is asked to stop: a rollback finishes. True once
// the service is as saved; false, with an ERROR line, on any failure. Running it again, or on a
// machine where nothing changed, gives the same end state.
bool RestoreService(const ServiceSnapshot& saved);
