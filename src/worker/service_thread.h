// Worker objects that own one thread each and run their work on it in a loop.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "util/scoped_handle.h"

// Results of Start, the product's own numbers.
inline constexpr int kStartRunning = 1;          // the thread runs
inline constexpr int kStartAlreadyRunning = -1;  // a thread was running; it was left alone
inline constexpr int kStartNoEvent = -2;         // the start event could not be created; no thread
inline constexpr int kStartRefused = -3;         // OnThreadStart returned false or threw; thread stopped
inline constexpr int kStartNoThread = -4;        // neither thread creation gave a thread; none exists

// The line written to standard output when Run throws; the loop then goes on.
inline constexpr char kThreadExceptionLine[] = "Thread exptect";

// The operations of a worker object. Declaration order is the product's slot order.
class IServiceThread {
 public:
  // True while the object's thread exists and has not ended.
  virtual bool IsRunning() const = 0;
  // Starts the thread; returns one of the kStart* results.
  virtual int Start() = 0;
  // Asks the thread to end and waits for it, up to timeoutMs (INFINITE: no limit); a thread that
  // has not ended by then is never killed alone (see CServiceThread::OnStopTimeout). Always
  // returns true.
  virtual bool Stop(DWORD timeoutMs) = 0;
  // Terminates the thread with exitCode if it runs. Always returns true.
  virtual bool Terminate(DWORD exitCode) = 0;
  virtual ~IServiceThread() = default;
  // Runs first on the new thread; false or an exception refuses the start.
  virtual bool OnThreadStart() = 0;
  // Runs last on the thread, whatever happened before; its exceptions are ignored.
  virtual bool OnThreadExit() = 0;
  // One round of the work; called again while the object runs, until it returns false.
  // Its exceptions are reported on standard output and the loop goes on.
  virtual bool Run() = 0;
};

struct ThreadStartRecord;

// The base of every worker object. A derived class must call Stop with its own bound in its
// destructor: the thread calls the derived overrides, which are gone once the base destructor runs.
// Start, Stop and Terminate are called from the thread that owns the object, never from the
// object's own thread.
class CServiceThread : public IServiceThread {
 public:
  CServiceThread() = default;
  CServiceThread(const CServiceThread&) = delete;
  CServiceThread& operator=(const CServiceThread&) = delete;

  bool IsRunning() const override;
  // 1 when the thread runs, -1 when one already runs, -2 when the start event cannot be made,
  // -3 when OnThreadStart refused (the thread has been stopped), -4 when no thread could be
  // created (nothing is left running or open).
  int Start() override;
  // Clears the run flag, waits up to timeoutMs for the thread, calls OnStopTimeout when the wait
  // ends first, then closes the handle. Returns true, with the thread gone.
  bool Stop(DWORD timeoutMs) override;
  bool Terminate(DWORD exitCode) override;
  // Stops the thread without a time limit.
  ~CServiceThread() override;
  bool OnThreadStart() override { return true; }
  bool OnThreadExit() override { return true; }
  // The identifier of the object's thread; 0 when there is none.
  DWORD ThreadId() const { return threadId; }

 protected:
  // Called by Stop when the thread has not ended within its bound. A thread killed from outside
  // can die holding the heap's, a stream's or the log's lock and hang the whole program at its
  // end, so no thread is killed: the whole installer ends instead, after an ERROR line, with the
  // process's exit code as it stands (GetProcessExitCode). An override that returns (tests) makes
  // Stop wait for the thread without limit.
  virtual void OnStopTimeout(DWORD waitedMs);

  // The two ways of creating a thread that Start tries in turn: the C run time's first, so the
  // thread has its run-time state, then the system's.
  using BeginThreadCall = uintptr_t(__cdecl*)(void*, unsigned, unsigned(__stdcall*)(void*), void*, unsigned, unsigned*);
  using CreateThreadCall = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD,
                                           LPDWORD);
  struct ThreadCreationCalls {
    BeginThreadCall beginThread;
    CreateThreadCall createThread;
  };
  // Start with the given creation calls, so a failing creation can be exercised; same results.
  int StartWith(const ThreadCreationCalls& calls);

 private:
  static unsigned __stdcall RuntimeThreadProc(void* parameter);
  static DWORD WINAPI SystemThreadProc(LPVOID parameter);
  static void ThreadMain(ThreadStartRecord* record);
  static void ReportRunException();
  // Closes the handle of an ended (or terminated) thread and forgets the thread.
  void ForgetThread();
  // Waits a bounded time for a terminated thread, whose termination completes asynchronously.
  void TerminateAndWait(DWORD exitCode);

  // Set by Start before the thread exists; cleared by Stop before waiting and by the thread
  // when its loop ends. Read by the thread on every round.
  std::atomic<bool> running{false};
  // Whether the thread was left suspended; Stop and Terminate resume it first. Nothing in the
  // program suspends a worker, so it stays false.
  bool suspended = false;
  DWORD threadId = 0;
  ScopedKernelHandle threadHandle;
};
