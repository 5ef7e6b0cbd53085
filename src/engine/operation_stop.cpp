// How a machine operation gives up when its worker is asked to stop.
#include "engine/operation_stop.h"

#include "log/log.h"
#include "util/thread_stop.h"

void LogOperationStopped(const char* operation) { LogWarn("[CPubInst::%s] stopped", operation); }

bool PauseUnlessStopped(const char* operation, DWORD milliseconds) {
  if (SleepUnlessStopped(milliseconds)) return true;
  LogOperationStopped(operation);
  return false;
}
