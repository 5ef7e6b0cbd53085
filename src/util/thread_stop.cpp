// The calling worker's stop request.
#include "util/thread_stop.h"

namespace {

thread_local const std::atomic<bool>* t_running = nullptr;
// How often a pause looks at the run flag.
constexpr DWORD kPauseSliceMs = 20;

}  // namespace

void SetThreadRunFlag(const std::atomic<bool>* running) { t_running = running; }

bool ThreadStopRequested() { return t_running != nullptr && !t_running->load(); }

bool SleepUnlessStopped(DWORD milliseconds) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
    if (ThreadStopRequested()) return false;
    Sleep(static_cast<DWORD>(end - now < kPauseSliceMs ? end - now : kPauseSliceMs));
  }
  return !ThreadStopRequested();
}
