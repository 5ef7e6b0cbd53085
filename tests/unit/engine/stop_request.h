// Asking an operation to stop as a worker's owner does: the operation runs on a thread whose run
// flag (SetThreadRunFlag) the test clears.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

#include "util/thread_stop.h"

// How soon an operation must end once its worker is asked to stop. The operations look at the
// request at least every 100 ms; the rest is room for a loaded test machine.
inline constexpr DWORD kStopEndsWithinMs = 1000;

// Runs one operation on a thread of its own that looks like a worker to it. The destructor asks it
// to stop and waits for it.
class StoppableStep {
 public:
  explicit StoppableStep(std::function<bool()> step) : m_step(std::move(step)) {
    m_thread = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
  }
  ~StoppableStep() {
    if (m_thread == nullptr) return;
    Stop();
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
  }
  StoppableStep(const StoppableStep&) = delete;
  StoppableStep& operator=(const StoppableStep&) = delete;

  bool started() const { return m_thread != nullptr; }
  // Clears the run flag: from now on the operation sees a stop request.
  void Stop() { m_running = false; }
  // Whether the operation has ended within timeoutMs.
  bool EndsWithin(DWORD timeoutMs) const { return WaitForSingleObject(m_thread, timeoutMs) == WAIT_OBJECT_0; }
  // What the operation returned; meaningful once it has ended.
  bool result() const { return m_result; }

 private:
  static DWORD WINAPI Run(void* parameter) {
    auto* self = static_cast<StoppableStep*>(parameter);
    SetThreadRunFlag(&self->m_running);
    self->m_result = self->m_step();
    SetThreadRunFlag(nullptr);
    return 0;
  }

  std::function<bool()> m_step;
  std::atomic<bool> m_running{true};
  std::atomic<bool> m_result{false};
  HANDLE m_thread = nullptr;
};

// Makes the calling thread, for the scope, a worker that has been asked to stop.
class StopRequestedHere {
 public:
  StopRequestedHere() { SetThreadRunFlag(&m_running); }
  ~StopRequestedHere() { SetThreadRunFlag(nullptr); }
  StopRequestedHere(const StopRequestedHere&) = delete;
  StopRequestedHere& operator=(const StopRequestedHere&) = delete;

 private:
  std::atomic<bool> m_running{false};
};
