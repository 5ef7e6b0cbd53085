// How a machine operation gives up when its worker is asked to stop: one WARN line naming it.
#pragma once

#include <windows.h>

// Writes "[CPubInst::<operation>] stopped" at WARN level.
void LogOperationStopped(const char* operation);

// Pauses milliseconds; false, with the operation's stop line, when the calling worker is asked to
// stop meanwhile (the operation then ends as a failure).
bool PauseUnlessStopped(const char* operation, DWORD milliseconds);

// How a wait for a started process ended.
enum class ProcessWait { kEnded, kTimedOut, kStopped };

// Waits up to milliseconds (INFINITE: no bound) for the process to end, in slices of 100 ms that
// look at the calling worker's stop request. Logs nothing: the caller knows what it waited for.
ProcessWait WaitForProcessUnlessStopped(HANDLE process, DWORD milliseconds);
