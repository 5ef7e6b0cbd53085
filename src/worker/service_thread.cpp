// The worker thread base: start handshake, the run loop and bounded stopping.
#include "worker/service_thread.h"

#include <process.h>

#include <cstdio>

#include "log/log.h"
#include "util/process_exit_code.h"
#include "util/scoped_handle.h"
#include "util/thread_stop.h"

namespace {

// TerminateThread only starts the termination; this bounds the wait for it to complete, so a
// stopped thread no longer touches its object, without hanging the caller if it never ends.
constexpr DWORD kTerminationWaitMs = 5000;

}  // namespace

// Lives on the stack of Start and is handed to the new thread, which uses it only until it
// signals startEvent.
struct ThreadStartRecord {
  bool started = false;
  HANDLE startEvent = nullptr;
  CServiceThread* thread = nullptr;
};

bool CServiceThread::IsRunning() const {
  return threadHandle && ::WaitForSingleObject(threadHandle.get(), 0) == WAIT_TIMEOUT;
}

int CServiceThread::Start() { return StartWith({&::_beginthreadex, &::CreateThread}); }

int CServiceThread::StartWith(const ThreadCreationCalls& calls) {
  if (IsRunning()) return kStartAlreadyRunning;
  ForgetThread();

  ThreadStartRecord record;
  record.thread = this;
  ScopedKernelHandle startEvent(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!startEvent) return kStartNoEvent;
  record.startEvent = startEvent.get();

  running = true;
  unsigned runtimeId = 0;
  threadHandle.reset(
      reinterpret_cast<HANDLE>(calls.beginThread(nullptr, 0, &RuntimeThreadProc, &record, 0, &runtimeId)));
  threadId = runtimeId;
  if (!threadHandle) threadHandle.reset(calls.createThread(nullptr, 0, &SystemThreadProc, &record, 0, &threadId));
  if (!threadHandle) {
    // No thread will ever signal the event or read the record: undo the start and report it
    // apart from the other failures, leaving the object as if Start had not been called.
    running = false;
    threadId = 0;
    return kStartNoThread;
  }

  ::WaitForSingleObject(startEvent.get(), INFINITE);
  if (record.started) return kStartRunning;
  Stop(INFINITE);
  return kStartRefused;
}

bool CServiceThread::Stop(DWORD timeoutMs) {
  if (IsRunning()) {
    if (suspended) ::ResumeThread(threadHandle.get());
    running = false;
    if (::WaitForSingleObject(threadHandle.get(), timeoutMs) != WAIT_OBJECT_0) {
      OnStopTimeout(timeoutMs);
      ::WaitForSingleObject(threadHandle.get(), INFINITE);
    }
  }
  ForgetThread();
  return true;
}

void CServiceThread::OnStopTimeout(DWORD waitedMs) {
  // Every log line is written to its file at once, so this one is on disk before the end.
  // The run's own code: a deployment tool reads it, and an unattended run that failed, or that
  // has no outcome yet, must not end as "installed".
  const int exitCode = GetProcessExitCode();
  LogError("[CServiceThread::Stop] thread %lu has not stopped within %lu ms: the installer ends with exit code %d",
           static_cast<unsigned long>(threadId), static_cast<unsigned long>(waitedMs), exitCode);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(exitCode));
}

bool CServiceThread::Terminate(DWORD exitCode) {
  if (IsRunning()) {
    if (suspended) ::ResumeThread(threadHandle.get());
    TerminateAndWait(exitCode);
  }
  ForgetThread();
  return true;
}

CServiceThread::~CServiceThread() { Stop(INFINITE); }

unsigned __stdcall CServiceThread::RuntimeThreadProc(void* parameter) {
  ThreadMain(static_cast<ThreadStartRecord*>(parameter));
  return 0;
}

DWORD WINAPI CServiceThread::SystemThreadProc(LPVOID parameter) {
  ThreadMain(static_cast<ThreadStartRecord*>(parameter));
  return 0;
}

void CServiceThread::ThreadMain(ThreadStartRecord* record) {
  CServiceThread* const self = record->thread;
  bool started = false;
  try {
    started = self->OnThreadStart();
  } catch (...) {
    started = false;
  }
  record->started = started;
  ::SetEvent(record->startEvent);
  // The record belongs to Start's stack frame, which may be gone from here on.
  record = nullptr;

  SetThreadRunFlag(&self->running);
  if (started) {
    while (self->running) {
      try {
        if (!self->Run()) break;
      } catch (...) {
        ReportRunException();
      }
    }
  }
  try {
    self->OnThreadExit();
  } catch (...) {
    // A failing exit hook must not end the process; the thread ends either way.
  }
  self->running = false;
}

void CServiceThread::ReportRunException() {
  std::fputs(kThreadExceptionLine, stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

void CServiceThread::ForgetThread() {
  threadHandle.reset();
  threadId = 0;
}

void CServiceThread::TerminateAndWait(DWORD exitCode) {
  if (::TerminateThread(threadHandle.get(), exitCode)) {
    ::WaitForSingleObject(threadHandle.get(), kTerminationWaitMs);
  }
}
