// Whether the worker running on the calling thread has been asked to stop. A worker's owner waits
// only a short time before it ends the thread by force; long operations (transfers, task lists,
// unpacking, pauses) look here so the thread ends by itself first, holding no lock.
#pragma once

#include <windows.h>

#include <atomic>

// Makes running the calling thread's run flag (null forgets it). Set by the worker's thread
// procedure before any work.
void SetThreadRunFlag(const std::atomic<bool>* running);

// True when the calling thread is a worker whose run flag has been cleared; false on any other
// thread.
bool ThreadStopRequested();

// Sleeps milliseconds, returning early (false) when the calling worker is asked to stop.
bool SleepUnlessStopped(DWORD milliseconds);
