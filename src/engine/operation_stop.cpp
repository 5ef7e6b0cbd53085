// How a machine operation gives up when its worker is asked to stop.
#include "engine/operation_stop.h"

#include <algorithm>

#include "log/log.h"
#include "util/thread_stop.h"

// Lets a pause or a process wait end early when the calling thread is asked to stop; the pause
// logs the stop itself, while the process wait only returns how it ended.
void LogOperationStopped(const char* operation) { LogWarn("[CPubInst::%s] stopped", operation); }

bool PauseUnlessStopped(const char* operation, DWORD milliseconds) {
  if (SleepUnlessStopped(milliseconds)) return true;
  LogOperationStopped(operation);
  return false;
}

ProcessWait WaitForProcessUnlessStopped(HANDLE process, DWORD milliseconds) {
  constexpr ULONGLONG kSliceMs = 100;
  const ULONGLONG started = GetTickCount64();
  for (;;) {
    if (ThreadStopRequested()) return ProcessWait::kStopped;
    const ULONGLONG spent = GetTickCount64() - started;
    if (milliseconds != INFINITE && spent >= milliseconds) return ProcessWait::kTimedOut;
    // With 250 ms allowed and 230 spent, left is 20, so the last slice shrinks to fit.
    const ULONGLONG left = milliseconds == INFINITE ? kSliceMs : milliseconds - spent;
    // A failed wait also counts as ended.
    if (WaitForSingleObject(process, static_cast<DWORD>(std::min(left, kSliceMs))) != WAIT_TIMEOUT) {
      return ProcessWait::kEnded;
    }
  }
}
