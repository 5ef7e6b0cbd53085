// How a machine operation gives up when its worker is asked to stop: one WARN line naming it.
#pragma once

#include <windows.h>

// Writes "[CPubInst::<operation>] stopped" at WARN level.
void LogOperationStopped(const char* operation);

// Pauses milliseconds; false, with the operation's stop line, when the calling worker is asked to
// stop meanwhile (the operation then ends as a failure).
bool PauseUnlessStopped(const char* operation, DWORD milliseconds);
